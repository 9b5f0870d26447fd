#pragma once
// Images of the pixel tests.

#include <QImage>

#include "VektColors.h"

inline QImage White(int w = 40, int h = 40) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::white);
  return img;
}

inline TColor At(const QImage& img, int x, int y) { return FromQRgb(img.pixel(x, y)); }
