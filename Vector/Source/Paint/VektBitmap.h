#pragma once
// A bitmap as brushes and pictures hold it: the pixels and, when
// Transparent, the colour that is not drawn.

#include <QImage>

#include "VektColors.h"

struct TVektBitmap {
  QImage Image;
  bool Transparent = false;
  // clNone: the colour of the bottom-left pixel.
  TColor TransparentColor = clNone;

  bool Empty() const { return Image.isNull() || Image.width() == 0 || Image.height() == 0; }
  // The 24-bit colour that is not drawn.
  TColor EffectiveTransparentColor() const {
    if (TransparentColor != clNone || Empty()) return ColorToRGB(TransparentColor);
    return FromQRgb(Image.pixel(0, Image.height() - 1));
  }
};
