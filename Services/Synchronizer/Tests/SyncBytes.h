#pragma once
// Byte fixtures written as hex text ("09 00 00 00 6c 6f ..."; spaces are
// ignored) and buffers shown as hex.

#include <cctype>
#include <cstdint>
#include <string>

#include "BufferProtocol.h"

inline std::string Bytes(const std::string& hex) {
  std::string digits;
  for (char c : hex)
    if (std::isxdigit(static_cast<unsigned char>(c))) digits.push_back(c);
  std::string out;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::string Hex(const std::string& bytes) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out;
}

inline std::string Hex(const TBufferProtocol& b) {
  return Hex(std::string(reinterpret_cast<const char*>(b.Memory()), static_cast<size_t>(b.GetSize())));
}

// The bytes of one value as the encoding writes it.
template <class F>
std::string Encoded(F write) {
  TBufferProtocol b(32);
  write(b);
  return std::string(reinterpret_cast<const char*>(b.Memory()), static_cast<size_t>(b.GetSize()));
}
