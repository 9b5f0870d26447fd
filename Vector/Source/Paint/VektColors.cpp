/*
 * Converts stored document colours to plain 0x00BBGGRR values and to Qt colours, and converts Qt
 * pixels back to document colours.
 */
#include "VektColors.h"

#include <array>

namespace {

// The classic desktop scheme, by system colour index (scroll bar ... menu bar).
constexpr std::array<TColor, 31> kSystemColors = {
    0xC8C8C8, 0xA56E3A, 0x6A240A, 0x808080, 0xC8D0D4, 0xFFFFFF, 0x000000, 0x000000,
    0x000000, 0xFFFFFF, 0xC8D0D4, 0xC8D0D4, 0x808080, 0x6A240A, 0xFFFFFF, 0xC8D0D4,
    0x808080, 0x808080, 0x000000, 0x000000, 0xFFFFFF, 0x404040, 0xC8D0D4, 0x000000,
    0xE1FFFF, 0x000000, 0x800000, 0xF0CAA6, 0xC0C0C0, 0x6A240A, 0xC8D0D4,
};

}  // namespace

TColor ColorToRGB(TColor c) {
  // Only a high byte of exactly 0xFF marks a system colour, so clNone (0x1FFFFFFF) is not one and
  // becomes 0xFFFFFF here; indices 31 to 255 give black.
  if ((c & 0xFF000000) == clSystemColor) {
    uint32_t index = c & 0xFF;
    return index < kSystemColors.size() ? kSystemColors[index] : clBlack;
  }
  return c & 0xFFFFFF;
}

QColor ToQColor(TColor c) {
  TColor rgb = ColorToRGB(c);
  return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

// The pixel's alpha is dropped.
TColor FromQRgb(QRgb rgb) { return RGB(qRed(rgb), qGreen(rgb), qBlue(rgb)); }
