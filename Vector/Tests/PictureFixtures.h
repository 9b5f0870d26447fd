#pragma once
// Picture files built byte by byte, so the tests need no image tools and
// their bytes never change: a 24-bit bitmap, an icon holding that bitmap,
// an enhanced and a Windows metafile with a filled rectangle, and picture data streams
// around them.

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <cstdint>
#include <string>
#include <vector>

#include "VektColors.h"

inline void PutLE(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Rows of 0x00BBGGRR colours, top row first.
inline std::string MakeBmpPixels(int w, int h, const std::vector<TColor>& px, bool withFileHeader = true) {
  int stride = (w * 3 + 3) & ~3;
  std::string s;
  if (withFileHeader) {
    s += "BM";
    PutLE(s, 54 + stride * h, 4);
    PutLE(s, 0, 4);
    PutLE(s, 54, 4);
  }
  PutLE(s, 40, 4);
  PutLE(s, w, 4);
  PutLE(s, withFileHeader ? h : 2 * h, 4);  // an icon's image counts its mask too
  PutLE(s, 1, 2);
  PutLE(s, 24, 2);
  for (int i = 0; i < 6; ++i) PutLE(s, 0, 4);
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      TColor c = px[y * w + x];
      s.push_back(static_cast<char>(GetBValue(c)));
      s.push_back(static_cast<char>(GetGValue(c)));
      s.push_back(static_cast<char>(GetRValue(c)));
    }
    s.append(stride - w * 3, '\0');
  }
  return s;
}

// W x H, left half red, right half blue, bottom-left pixel white.
inline std::string MakeBmp(int w = 4, int h = 2) {
  std::vector<TColor> px(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[y * w + x] = x < w / 2 ? clRed : clBlue;
  px[(h - 1) * w] = clWhite;
  return MakeBmpPixels(w, h, px);
}

// One 4x4 image: green, with an all-opaque mask.
inline std::string MakeIco() {
  std::vector<TColor> px(16, clLime);
  std::string image = MakeBmpPixels(4, 4, px, false);
  image.append(4 * 4, '\0');  // AND mask: 4 rows of 4 bytes (32-bit aligned), all opaque
  std::string s;
  PutLE(s, 0, 2);
  PutLE(s, 1, 2);
  PutLE(s, 1, 2);
  s.push_back(4);
  s.push_back(4);
  s.push_back(0);
  s.push_back(0);
  PutLE(s, 1, 2);
  PutLE(s, 24, 2);
  PutLE(s, static_cast<uint32_t>(image.size()), 4);
  PutLE(s, 22, 4);
  return s + image;
}

// A 100 x 50 pixel enhanced metafile that fills its whole frame with Color.
inline std::string MakeEmf(TColor color) {
  std::string body;
  auto rec = [&](uint32_t type, const std::vector<int32_t>& fields) {
    PutLE(body, type, 4);
    PutLE(body, 8 + 4 * static_cast<uint32_t>(fields.size()), 4);
    for (int32_t f : fields) PutLE(body, static_cast<uint32_t>(f), 4);
  };
  rec(39, {1, 0, static_cast<int32_t>(color), 0});  // EMR_CREATEBRUSHINDIRECT, solid
  rec(37, {1});                                      // EMR_SELECTOBJECT
  rec(37, {static_cast<int32_t>(0x80000008)});       // EMR_SELECTOBJECT NULL_PEN
  rec(43, {0, 0, 100, 50});                          // EMR_RECTANGLE
  rec(14, {0, 16, 20});                              // EMR_EOF
  std::string head;
  uint32_t total = 108 + static_cast<uint32_t>(body.size());
  PutLE(head, 1, 4);
  PutLE(head, 108, 4);
  for (int32_t v : {0, 0, 99, 49}) PutLE(head, static_cast<uint32_t>(v), 4);          // bounds
  for (int32_t v : {0, 0, 2645, 1322}) PutLE(head, static_cast<uint32_t>(v), 4);      // frame, 0.01 mm
  PutLE(head, 0x464D4520, 4);
  PutLE(head, 0x10000, 4);
  PutLE(head, total, 4);
  PutLE(head, 6, 4);  // records
  PutLE(head, 2, 2);  // handles
  PutLE(head, 0, 2);
  PutLE(head, 0, 4);
  PutLE(head, 0, 4);
  PutLE(head, 0, 4);
  for (int32_t v : {1920, 1080, 508, 286}) PutLE(head, static_cast<uint32_t>(v), 4);  // device px, mm
  PutLE(head, 0, 4);
  PutLE(head, 0, 4);
  PutLE(head, 0, 4);
  PutLE(head, 508000, 4);
  PutLE(head, 285750, 4);
  return head + body;
}

// A placeable Windows metafile of 100 x 50 pixels whose frame is filled
// with Color, with a black line across its middle and a red and blue
// bitmap stretched over its top-left 20 x 10 pixels.
inline std::string MakeWmf(TColor color) {
  std::string records;
  auto rec = [&](uint16_t function, const std::vector<uint16_t>& params) {
    PutLE(records, 3 + static_cast<uint32_t>(params.size()), 4);
    PutLE(records, function, 2);
    for (uint16_t p : params) PutLE(records, p, 2);
  };
  rec(0x020B, {0, 0});                                                             // SETWINDOWORG
  rec(0x020C, {500, 1000});                                                        // SETWINDOWEXT (y, x)
  rec(0x02FC, {0, static_cast<uint16_t>(color & 0xFFFF), static_cast<uint16_t>(color >> 16), 0});  // brush
  rec(0x012D, {0});
  rec(0x02FA, {5, 0, 0, 0, 0});  // PS_NULL pen
  rec(0x012D, {1});
  rec(0x041B, {500, 1000, 0, 0});  // RECTANGLE bottom, right, top, left
  rec(0x02FA, {0, 0, 0, 0, 0});    // black pen
  rec(0x012D, {2});
  rec(0x0214, {250, 0});     // MOVETO (y, x)
  rec(0x0213, {250, 1000});  // LINETO
  // STRETCHDIB of a 2 x 1 bitmap (red, blue) into the top-left 20 x 10 pixels.
  std::string dib = MakeBmpPixels(2, 1, {clRed, clBlue}, false);
  dib.replace(8, 4, std::string("\1\0\0\0", 4));  // one row: no icon mask here
  std::vector<uint16_t> blit{0x0020, 0x00CC, 0, 1, 2, 0, 0, 100, 200, 0, 0};  // SRCCOPY, usage, src h w y x, dest h w y x
  for (size_t i = 0; i < dib.size(); i += 2)
    blit.push_back(static_cast<uint16_t>(static_cast<uint8_t>(dib[i]) | (i + 1 < dib.size() ? static_cast<uint8_t>(dib[i + 1]) << 8 : 0)));
  rec(0x0F43, blit);
  rec(0x0000, {});
  std::string head;
  PutLE(head, 1, 2);
  PutLE(head, 9, 2);
  PutLE(head, 0x300, 2);
  PutLE(head, static_cast<uint32_t>((18 + records.size()) / 2), 4);
  PutLE(head, 3, 2);
  PutLE(head, 8, 4);
  PutLE(head, 0, 2);
  std::string placeable;
  PutLE(placeable, 0x9AC6CDD7u, 4);
  PutLE(placeable, 0, 2);
  for (int v : {0, 0, 1000, 500}) PutLE(placeable, static_cast<uint32_t>(v), 2);
  PutLE(placeable, 960, 2);  // units per inch: ten a pixel
  PutLE(placeable, 0, 4);
  uint16_t sum = 0;
  for (size_t i = 0; i < 20; i += 2)
    sum ^= static_cast<uint16_t>(static_cast<uint8_t>(placeable[i]) | static_cast<uint8_t>(placeable[i + 1]) << 8);
  PutLE(placeable, sum, 2);
  return placeable + head + records;
}

// A JPEG of a W x H image of one colour, through Qt's writer.
inline std::string MakeJpeg(TColor color, int w = 16, int h = 8) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(ToQColor(color));
  QByteArray data;
  QBuffer b(&data);
  b.open(QIODevice::WriteOnly);
  QImageWriter writer(&b, "JPEG");
  writer.setQuality(95);
  writer.write(img);
  return std::string(data.constData(), static_cast<size_t>(data.size()));
}

// The picture data stream of a graphic class around its file.
inline std::string PictureData(const std::string& cls, const std::string& file) {
  std::string s(1, static_cast<char>(cls.size()));
  s += cls;
  if (cls == "TBitmap" || cls == "TJPEGImage") PutLE(s, static_cast<uint32_t>(file.size()), 4);
  if (cls == "TMetafile") PutLE(s, static_cast<uint32_t>(file.size() + 4), 4);
  return s + file;
}
