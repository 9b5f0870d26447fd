#pragma once
// The picture data of documents: one byte n, the graphic's class name in n
// bytes ("TBitmap", "TJPEGImage", "TMetafile", "TIcon"), then the graphic:
// bitmap and JPEG files after a u32 length, a metafile (enhanced or
// placeable Windows) after a u32 that counts itself, an icon file as it is.
// Decoding gives the pixels to paint; the data itself is kept and saved back
// unchanged.

#include <QImage>
#include <string>

#include "VektColors.h"

struct TDecodedGraphic {
  std::string ClassName;
  QImage Image;
  bool IsBitmap() const { return ClassName == "TBitmap"; }
};

// Decodes a picture data stream; raises EReadError saying what is wrong.
TDecodedGraphic DecodePictureData(const std::string& data);
// The data stream of a picture file (as linked files are), its kind told by
// its first bytes; raises EReadError for an unknown kind.
std::string PictureDataOfFile(const std::string& file);

// The decoders, each raising EReadError for data it cannot read.
QImage DecodeBmp(const std::string& file);
QImage DecodeIcon(const std::string& file);
QImage DecodeJpeg(const std::string& file);
QImage DecodeMetafile(const std::string& file);
