/*
 * Turns stored picture data into QImages, and builds such data from raw picture files. The data is
 * a one-byte length, a class name of that length, and a class-specific body. DecodePictureData
 * cuts the body out by its 32-bit little-endian length and sends it to the matching decoder.
 * Bitmaps and icons go through Qt's readers. JPEG goes through libjpeg. Enhanced metafiles are
 * converted to SVG by a library loaded at run time, and placeable WMF goes to PlayWmf. The
 * decoders shown refuse pictures above kMaxPixels and report failures as EReadError.
 * PictureDataOfFile is the inverse: it picks the class from the file's leading bytes.
 */
#include "VektPictureCodec.h"

#include <dlfcn.h>

#include <QBuffer>
#include <QImageReader>
#include <csetjmp>
#include <cstdio>
#include <cstring>

extern "C" {
#include <jpeglib.h>
}

#include "VektErrors.h"
#include "VektWmfPlayer.h"

namespace {

// Pictures larger than this many pixels are refused before decoding.
constexpr int64_t kMaxPixels = 64ll << 20;

// Little-endian: bytes 01 00 00 00 at At give 1. The caller must ensure At + 4 <= size.
uint32_t U32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

std::string LE32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// Checks the size before decoding. The size is either the requested scaled size or the one the
// reader reports from the header. When neither is known, decoding goes ahead without the check.
QImage ReadWithQt(const std::string& file, const char* format, const char* what, QSize scaled = QSize()) {
  QByteArray data(file.data(), static_cast<qsizetype>(file.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  if (scaled.isValid()) reader.setScaledSize(scaled);
  QSize size = scaled.isValid() ? scaled : reader.size();
  if (size.isValid() && static_cast<int64_t>(size.width()) * size.height() > kMaxPixels)
    throw EReadError(std::string(what) + " image is too large");
  QImage image = reader.read();
  if (image.isNull()) throw EReadError(std::string(what) + " image is not valid: " + reader.errorString().toStdString());
  return image;
}

// Needs the 44-byte header, a first record of type 1 and the " EMF" signature at offset 40.
bool IsEmf(const std::string& m) { return m.size() >= 44 && U32(m, 0) == 1 && m.compare(40, 4, " EMF") == 0; }
bool IsPlaceableWmf(const std::string& m) { return m.size() >= 22 && U32(m, 0) == 0x9AC6CDD7u; }

// Manager comes first so that libjpeg's err pointer can be cast back to the whole struct in
// error_exit.
struct TJpegError {
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
};

// Whether the records of an enhanced metafile tile it exactly and end with
// the end record, so the converter never reads past one.
bool EmfRecordsSound(const std::string& m) {
  // Each record must be at least 8 bytes, a multiple of 4, and fit in the data. Data that runs out
  // before the end record is rejected.
  size_t at = 0;
  while (at + 8 <= m.size()) {
    uint32_t type = U32(m, at), size = U32(m, at + 4);
    if (size < 8 || size % 4 != 0 || size > m.size() - at) return false;
    at += size;
    // Trailing bytes after the end record are accepted only when the header's 32-bit value at
    // offset 48 does not exceed the end record's end.
    if (type == 14) return at == m.size() || U32(m, 48) <= at;  // EMR_EOF
  }
  return false;
}

// The converter of the EMF library, looked up once; null when it is missing.
using TEmf2Svg = int (*)(char*, size_t, char**, size_t*, void*);
// Looked up once per process; a failed lookup is cached as null too, and the library is never
// unloaded.
TEmf2Svg Emf2Svg() {
  static TEmf2Svg fn = [] {
    void* lib = dlopen("libemf2svg.so.1", RTLD_NOW | RTLD_LOCAL);
    return lib ? reinterpret_cast<TEmf2Svg>(dlsym(lib, "emf2svg")) : nullptr;
  }();
  return fn;
}

// The converter's options, laid out as its header declares them.
struct TEmfOptions {
  char* NameSpace;
  bool Verbose;
  bool EmfPlus;
  bool SvgDelimiter;
  double ImgHeight;
  double ImgWidth;
};

}  // namespace

QImage DecodeBmp(const std::string& file) { return ReadWithQt(file, "BMP", "Bitmap"); }
QImage DecodeIcon(const std::string& file) { return ReadWithQt(file, "ICO", "Icon"); }

QImage DecodeJpeg(const std::string& file) {
  jpeg_decompress_struct info;
  TJpegError error;
  info.err = jpeg_std_error(&error.Manager);
  // libjpeg's errors must not return to it, so the handler formats the message and jumps back to
  // the setjmp below. Warnings are silenced.
  error.Manager.error_exit = [](j_common_ptr cinfo) {
    auto* e = reinterpret_cast<TJpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->Message);
    std::longjmp(e->Jump, 1);
  };
  error.Manager.output_message = [](j_common_ptr) {};
  // The jump lands in this frame and leaves by the throw, so no object's
  // destructor is skipped.
  QImage image;
  // Reached again with a nonzero value after a jump, whether from libjpeg or from the size check.
  if (setjmp(error.Jump)) {
    jpeg_destroy_decompress(&info);
    throw EReadError(std::string("JPEG image is not valid: ") + error.Message);
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(file.data()), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&info, TRUE);
  // Four bytes per pixel in B, G, R, pad order, which matches Format_RGB32's in-memory layout on
  // little-endian hosts.
  info.out_color_space = JCS_EXT_BGRX;
  // Checked after the header and before any pixel memory is allocated.
  if (static_cast<int64_t>(info.image_width) * info.image_height > kMaxPixels) {
    std::strcpy(error.Message, "too large");
    std::longjmp(error.Jump, 1);
  }
  jpeg_start_decompress(&info);
  image = QImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height), QImage::Format_RGB32);
  // Each row is decoded straight into the image's own scanline.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = image.scanLine(static_cast<int>(info.output_scanline));
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return image;
}

QImage DecodeMetafile(const std::string& file) {
  if (IsEmf(file)) {
    if (!EmfRecordsSound(file)) throw EReadError("Enhanced metafile is not valid: broken records");
    TEmf2Svg convert = Emf2Svg();
    if (!convert) throw EReadError("Enhanced metafiles cannot be decoded: libemf2svg is missing");
    TEmfOptions options{nullptr, false, true, true, 0, 0};
    char* svg = nullptr;
    size_t length = 0;
    // The converter takes a non-const buffer, so it gets a copy.
    std::string copy = file;
    int ok = convert(copy.data(), copy.size(), &svg, &length, &options);
    std::string text = svg ? std::string(svg, length) : std::string();
    std::free(svg);
    if (!ok || text.empty()) throw EReadError("Enhanced metafile is not valid");
    // The picture's size is its inclusive bounds in device pixels.
    int64_t w = int64_t{static_cast<int32_t>(U32(file, 16))} - static_cast<int32_t>(U32(file, 8)) + 1;
    int64_t h = int64_t{static_cast<int32_t>(U32(file, 20))} - static_cast<int32_t>(U32(file, 12)) + 1;
    // An empty or oversized box gives QSize(), so the SVG is read at its own size and checked by
    // ReadWithQt.
    QSize size = w > 0 && h > 0 && w * h <= kMaxPixels ? QSize(static_cast<int>(w), static_cast<int>(h)) : QSize();
    return ReadWithQt(text, "SVG", "Metafile", size);
  }
  if (IsPlaceableWmf(file)) {
    return PlayWmf(file);
  }
  throw EReadError("Metafile is not valid");
}

TDecodedGraphic DecodePictureData(const std::string& data) {
  if (data.empty()) throw EReadError("Picture data is empty");
  size_t n = static_cast<uint8_t>(data[0]);
  if (data.size() < 1 + n) throw EReadError("Picture data is truncated");
  TDecodedGraphic g;
  g.ClassName = data.substr(1, n);
  std::string rest = data.substr(1 + n);
  // The body is a 32-bit length and then that many bytes. When CountsItself is set, the length
  // includes its own four bytes, so 104 gives 100 body bytes. Bytes after the body are ignored.
  auto sized = [&](bool countsItself) {
    if (rest.size() < 4) throw EReadError("Picture data is truncated");
    uint64_t length = U32(rest, 0);
    if (countsItself) {
      if (length < 4) throw EReadError("Picture data has a bad length");
      length -= 4;
    }
    if (length > rest.size() - 4) throw EReadError("Picture data is truncated");
    return rest.substr(4, static_cast<size_t>(length));
  };
  if (g.ClassName == "TBitmap") g.Image = DecodeBmp(sized(false));
  else if (g.ClassName == "TJPEGImage") g.Image = DecodeJpeg(sized(false));
  else if (g.ClassName == "TMetafile") g.Image = DecodeMetafile(sized(true));
  else if (g.ClassName == "TIcon") g.Image = DecodeIcon(rest);
  else throw EReadError("Unknown picture class \"" + g.ClassName + "\"");
  return g;
}

// Lays out the data the way DecodePictureData reads it. The metafile length adds 4 because that
// class counts its own length field.
std::string PictureDataOfFile(const std::string& file) {
  // The class name's length is stored in one byte.
  auto with = [&](const std::string& cls, const std::string& body) { return std::string(1, static_cast<char>(cls.size())) + cls + body; };
  if (file.size() >= 2 && file.compare(0, 2, "BM") == 0) return with("TBitmap", LE32(static_cast<uint32_t>(file.size())) + file);
  if (file.size() >= 3 && file.compare(0, 3, "\xFF\xD8\xFF") == 0)
    return with("TJPEGImage", LE32(static_cast<uint32_t>(file.size())) + file);
  if (IsEmf(file) || IsPlaceableWmf(file)) return with("TMetafile", LE32(static_cast<uint32_t>(file.size() + 4)) + file);
  if (file.size() >= 4 && file.compare(0, 4, std::string("\0\0\1\0", 4)) == 0) return with("TIcon", file);
  throw EReadError("Unknown picture file format");
}
