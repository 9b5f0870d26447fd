// libFuzzer target for reading properties from documents: a control with a
// property of every kind loads the input in either form (a "vektbinary"
// line switches), then saves itself, forced, and reads that back. Every
// input must load or end in one of the system's exceptions; a crash, a
// sanitizer report or a foreign exception is a fault.

#include <QBuffer>
#include <QGuiApplication>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Exceptions.h"
#include "PropTestControl.h"
#include "VektLinkedFile.h"
#include "VektPropRefList.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "props-fuzz";
  static char* argv[] = {name, nullptr};
  new QGuiApplication(argc, argv);
  // Link names must not reach real files while fuzzing.
  SetVektLinkFolder("/nonexistent-fuzz-folder");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  TPropTestControl c;
  TPropRefList refs;
  try {
    c.Load(input, &refs);
    refs.ResolveAll();
  } catch (const Exception&) {
    return 0;
  }
  // What loaded must save and load again.
  TPropTestControl d;
  d.Load(c.Save(false, true));
  d.Load(c.Save(true, false));
  return 0;
}
