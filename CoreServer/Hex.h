#pragma once
// Bytes as hexadecimal text for the control channel and fixture files.

#include <cstdint>
#include <string>
#include <vector>

std::string ToHex(const uint8_t* data, size_t n);
inline std::string ToHex(const std::vector<uint8_t>& v) { return ToHex(v.data(), v.size()); }
// Accepts upper and lower case, ignores blanks; throws std::invalid_argument
// on an odd count or a non-hex character.
std::vector<uint8_t> FromHex(const std::string& text);
