/*
 * Parses integers from channel text and formats bytes as hexadecimal.
 */
#include "ChannelText.h"

#include <cctype>

#include "Exceptions.h"

int32_t ChannelStrToInt(const std::string& text) {
  auto fail = [&]() { return Exception("'" + text + "' is not a valid integer value"); };
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  // Leading spaces, one sign, then "$" or "0x" for hexadecimal are accepted: "-$1F" gives -31.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // A sign or prefix with no digits after it fails, and trailing spaces fail in the loop.
  if (i >= text.size()) throw fail();
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    int digit;
    if (std::isdigit(c)) digit = c - '0';
    else if (base == 16 && std::isxdigit(c)) digit = std::toupper(c) - 'A' + 10;
    else throw fail();
    value = value * base + digit;
    // Stopping above 2^31 keeps the int64 from overflowing and still lets "-2147483648" through;
    // the final check rejects positive 2^31.
    if (value > 0x80000000LL) throw fail();
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) throw fail();
  return static_cast<int32_t>(value);
}

std::string HexBytes(const void* data, size_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  const auto* bytes = static_cast<const uint8_t*>(data);
  std::string text;
  text.reserve(count * 3);
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    // Each byte gives two uppercase digits, joined by single spaces: bytes 0x0A, 0xFF give "0A
    // FF".
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}
