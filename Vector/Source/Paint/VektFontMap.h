#pragma once
// What documents made on another platform need to show their texts here:
// font face names mapped to installed scalable fonts, and the 8-bit code
// page document texts are in. Both are engine settings.

#include <string>

// The installed face that stands in for a document's face name (Arial ->
// Liberation Sans, Times New Roman -> Liberation Serif, Courier New ->
// Liberation Mono, the system sans faces -> DejaVu Sans); other names as
// they stand.
std::string MapFontFace(const std::string& face);

// The code page of document texts, an iconv name; "WINDOWS-1250" unless set.
// Setting it installs the canvas's text decoder; raises Exception for a code
// page iconv does not know.
void SetVektCodePage(const std::string& codePage);
std::string VektCodePage();
// Installs the decoder of the current code page once; the font setup calls it.
void EnsureVektCodePage();
