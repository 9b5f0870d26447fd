#pragma once
// The checks of what a monitor sends in its login and command lines.

#include <cstdint>
#include <string>

// Decimal Int32 with an optional sign and nothing else.
bool TryStrToInt32(const std::string& text, int32_t& value);

// The ID line without leading and trailing blanks and control characters;
// in Static mode also converted to a number and back ("007" -> "7"). A
// Static ID that is no number raises Exception with
// Invalid station ID: "<the line as received>".
std::string NormalizeLoginId(const std::string& line, bool dynamic);

// 1 to 64 characters, each a letter, a digit, "-", "." or "_".
bool IsValidUserName(const std::string& name);
