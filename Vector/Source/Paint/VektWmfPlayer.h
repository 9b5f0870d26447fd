#pragma once
// A player of placeable Windows metafiles: the drawing records plans use
// (pens, brushes, fonts, lines, rectangles, ellipses, polygons, texts and
// device-independent bitmaps) drawn onto a transparent image of the
// metafile's size at 96 pixels per inch. Other records are passed over.
// Every record is checked against its size before it is read.

#include <QImage>
#include <string>

// The largest picture a metafile may ask for, in pixels.
inline constexpr int64_t kMaxWmfPixels = 64ll << 20;

// Raises EReadError for a metafile that is not sound.
QImage PlayWmf(const std::string& file);
