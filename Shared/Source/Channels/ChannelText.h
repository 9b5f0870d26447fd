#pragma once
// Text helpers of the channel addresses and the debug lines.

#include <cstddef>
#include <cstdint>
#include <string>

// The run-time library's integer conversion: optional blanks before, a sign,
// decimal digits or "$"/"0x" hexadecimal. Anything else, or a value outside
// 32 bits, raises Exception "'<text>' is not a valid integer value".
int32_t ChannelStrToInt(const std::string& text);

// Bytes as upper-case hex pairs separated by one space: "4F 4B".
std::string HexBytes(const void* data, size_t count);
