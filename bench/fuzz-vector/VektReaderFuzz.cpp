// libFuzzer target for the two document readers: the text form and the
// binary form behind a "vektbinary" line, read alone and loaded into a panel
// (controls created, refused and freed, layers and schemes checked for
// duplicates, links resolved). Every input must end in a clean result or
// one of the system's own exceptions; anything else (a crash, a sanitizer
// report, std::bad_alloc from a length taken on trust) is a fault.

#include <QBuffer>
#include <cstddef>
#include <cstdint>
#include <string>

#include "ControlTestPanel.h"
#include "Exceptions.h"
#include "TestGuiApp.h"
#include "VektBinaryData.h"
#include "VektFiler.h"
#include "VektTranscoder.h"

namespace {

// The whole document into both forms, as a plan is checked and converted.
void CopyInto(QByteArray& input, bool binary) {
  QBuffer from(&input);
  from.open(QIODevice::ReadOnly);
  QByteArray out;
  QBuffer to(&out);
  to.open(QIODevice::WriteOnly);
  TVektFiler reader(&from), writer(&to);
  writer.SetBinary(binary);
  try {
    CopyVektDocument(reader, writer);
  } catch (const Exception&) {
  }
}

// Every line and every typed value, as the loaders read them.
void ReadEverything(QByteArray& input) {
  QBuffer from(&input);
  from.open(QIODevice::ReadOnly);
  TVektFiler reader(&from);
  try {
    std::string line;
    int ends = 0;
    while (ends < 4) {
      if (!reader.ReadLine(line)) {
        ++ends;
        continue;
      }
      if (reader.Binary() && reader.BinaryData()->NextRecord()) {
        TVektValue value;
        reader.BinaryData()->ReadValue(value);
        reader.BinaryData()->Key(0);
        reader.BinaryData()->Key(1);
      }
    }
  } catch (const Exception&) {
  }
}

// The document loaded into a panel with its controls, then written back.
void LoadIntoPanel(const QByteArray& input) {
  static TTestPanel* panel = [] {
    EnsureGuiApp();
    SetVektExceptionHandler([](const std::exception&) {});  // refused layers and schemes report here
    return new TTestPanel;
  }();
  try {
    panel->LoadDocument(Str(input));
    panel->SaveDocument(true);
  } catch (const Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  CopyInto(input, false);
  CopyInto(input, true);
  ReadEverything(input);
  LoadIntoPanel(input);
  // The same bytes as binary data right away.
  QByteArray binary = QByteArray("vektbinary\r\n") + input;
  CopyInto(binary, false);
  ReadEverything(binary);
  LoadIntoPanel(binary);
  return 0;
}
