#pragma once
// Colours as documents store them: 0x00BBGGRR, 0xFF000000 + index for one of
// the system's colours, 0x1FFFFFFF for none.

#include <QColor>
#include <cstdint>

using TColor = uint32_t;

constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clSystemColor = 0xFF000000;
constexpr TColor clBtnFace = clSystemColor + 15;
constexpr TColor clWindow = clSystemColor + 5;
constexpr TColor clWindowText = clSystemColor + 8;
constexpr TColor clHighlight = clSystemColor + 13;
constexpr TColor clHighlightText = clSystemColor + 14;

// The plain 0x00BBGGRR value of C: system colours resolve through a fixed
// table of the classic desktop scheme (an unknown index gives black); clNone
// and other values keep their low 24 bits.
TColor ColorToRGB(TColor c);

inline int GetRValue(TColor c) { return c & 0xFF; }
inline int GetGValue(TColor c) { return (c >> 8) & 0xFF; }
inline int GetBValue(TColor c) { return (c >> 16) & 0xFF; }
inline TColor RGB(int r, int g, int b) {
  return static_cast<TColor>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

// The opaque Qt colour of C (after ColorToRGB).
QColor ToQColor(TColor c);
// The document colour of an opaque Qt colour or ARGB pixel.
TColor FromQRgb(QRgb rgb);
