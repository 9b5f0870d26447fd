#include "MonitorText.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "Exceptions.h"

bool TryStrToInt32(const std::string& text, int32_t& value) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  if (i == text.size()) return false;
  for (size_t k = i; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') return false;
  errno = 0;
  long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int32_t>(v);
  return true;
}

std::string NormalizeLoginId(const std::string& line, bool dynamic) {
  size_t first = 0;
  size_t last = line.size();
  while (first < last && static_cast<unsigned char>(line[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(line[last - 1]) <= ' ') --last;
  std::string id = line.substr(first, last - first);
  if (dynamic) return id;
  int32_t number = 0;
  if (!TryStrToInt32(id, number)) throw Exception("Invalid station ID: \"" + line + "\"");
  return std::to_string(number);
}

bool IsValidUserName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
              c == '_';
    if (!ok) return false;
  }
  return true;
}
