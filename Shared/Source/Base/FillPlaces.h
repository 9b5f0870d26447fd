#pragma once
// Fills the "%s" and "%d" places of a message text with values already
// turned into text, in order. The system's message texts are printf-style;
// filling them this way needs no buffer size and cannot misread a value
// whose text itself holds a "%s", or a translated text whose places differ
// from what the caller passes.

#include <initializer_list>
#include <string>
#include <string_view>

// A place with no value left stays as written; every other character,
// "%" included, is copied unchanged.
std::string FillPlaces(std::string_view text, std::initializer_list<std::string_view> values);
