// libFuzzer target for the picture decoders (run.sh pictures): the picture data stream of
// documents and the picture files that link names open (bitmaps, icons,
// JPEG, enhanced and Windows metafiles). Every input must decode or end in
// EReadError; a crash, a sanitizer report or any other exception is a fault.
// The first byte chooses the entry: even for a data stream, odd for a file.

#include <QGuiApplication>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "VektErrors.h"
#include "VektPictureCodec.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "picture-fuzz";
  static char* argv[] = {name, nullptr};
  // Metafile texts need the font database of a GUI application.
  new QGuiApplication(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    if (data[0] % 2 == 0) DecodePictureData(input);
    else DecodePictureData(PictureDataOfFile(input));
  } catch (const EReadError&) {
  }
  return 0;
}
