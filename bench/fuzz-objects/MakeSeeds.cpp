// Writes the seed corpus of the fuzz target into the folder given.

#include <cstdio>
#include <string>

#include "FuzzSeeds.h"

namespace {

void Write(const std::string& path, uint8_t mode, TBufferProtocol& b) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::fputc(mode, f);
  std::fwrite(b.Memory(), 1, b.GetSize(), f);
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  for (const char* kind : {"Service", "Area", "Department", "Panel"}) {
    TBufferProtocol r = fuzzseeds::RecordFor(kind, 5);
    Write(dir + "/record-" + kind, 0, r);
  }
  TBufferProtocol s = fuzzseeds::Stream();
  Write(dir + "/stream", 1, s);
  TBufferProtocol v(32);
  v.WriteByte(0);
  v.WriteVariant(Variant("text"));
  v.WriteByte(0);
  v.WriteVariant(Variant::LongWord(70000));
  v.WriteByte(1);
  v.WriteString("abc");
  v.WriteByte(2);
  v.WriteInteger(2);
  v.WriteWord(7);
  Write(dir + "/values", 2, v);
  return 0;
}
