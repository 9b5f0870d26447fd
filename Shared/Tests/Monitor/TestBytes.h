/*
 * Converts between hex text, byte strings and TBufferProtocol, so fixtures can be written and
 * failures shown as hex.
 */
#pragma once
// Byte helpers for the fixtures: hex text to bytes and back.

#include <cstdint>
#include <string>

#include "BufferProtocol.h"

inline std::string FromHex(const std::string& hex) {
  std::string out;
  // Reads two digits at a time and drops an odd trailing digit; std::stoi throws on digits that
  // are not hex.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::string ToHex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

inline std::string BufferBytes(const TBufferProtocol& buffer) {
  // Copies GetSize bytes from Memory, so the result is the whole contents whatever the current
  // position.
  return std::string(reinterpret_cast<const char*>(buffer.Memory()), buffer.GetSize());
}

inline TBufferProtocol BufferOf(const std::string& bytes) {
  TBufferProtocol buffer(32);
  buffer.WriteBuf(bytes.data(), static_cast<int32_t>(bytes.size()));
  // Rewound so that the buffer is ready to be read from its first byte.
  buffer.SetPosition(0);
  return buffer;
}
