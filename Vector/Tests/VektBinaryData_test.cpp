#include "VektBinaryData.h"

#include <QBuffer>
#include <gtest/gtest.h>

#include "VektDocFixtures.h"
#include "VektDocTest.h"
#include "VektErrors.h"
#include "VektFiler.h"
#include "VektTranscoder.h"

using namespace fixture;

namespace {

// Writes Lines through a binary filer; the stream's bytes.
std::string Encode(std::initializer_list<std::string> lines) {
  QByteArray dst;
  QBuffer to(&dst);
  to.open(QIODevice::WriteOnly);
  TVektFiler writer(&to);
  writer.SetBinary(true);
  for (const std::string& l : lines) writer.WriteLine(l);
  writer.SetBinary(false);
  return Str(dst);
}

const std::string kMagic = "vektbinary\r\n";

}  // namespace

TEST(VektBinaryDataTest, EncodedPropertyValuesTakeTheirTypeFromTheText) {
  struct Case { std::string line; std::string value; };
  const Case cases[] = {
      {"A = 0", Val(256, U32(1))},            // a lone zero stays text
      {"A = -5", Val(3, U32(static_cast<uint32_t>(-5)))},
      {"A = 42", Val(3, U32(42))},
      {"A = 007", Val(256, U32(1))},          // a leading zero stays text
      {"A = 2147483648", Val(256, U32(1))},   // beyond 32 bits
      {"A = -0", Val(256, U32(1))},
      {"A = 1.5", Val(256, U32(1))},
      {"A = True", Val(11, U32(0xFFFFFFFF))},
      {"A = False", Val(11, U32(0))},
      {"A = true", Val(256, U32(1))},
      {"A = ( )", Val(512)},
      {"A = { }", Val(513)},
  };
  for (const Case& c : cases) {
    std::string bytes = Encode({c.line});
    std::string text = c.line.substr(4);
    std::string rec = c.value.substr(0, 4) == U32(256) ? Rec(5, {T("A"), T(text)}, c.value) : Rec(5, {T("A")}, c.value);
    EXPECT_EQ(bytes, kMagic + rec + Rec(9)) << c.line;
  }
}

TEST(VektBinaryDataTest, KeysUseTheDictionaryAndTheNarrowestWidth) {
  std::string note(300, 'x');
  std::string bytes = Encode({"document D", "Left = 1", "Left = 2", "Note = " + note, "end"});
  EXPECT_EQ(bytes, kMagic + Rec(1, {T("D")}) + Rec(5, {T("Left")}, Val(3, U32(1))) +
                       Rec(5, {I(2)}, Val(3, U32(2))) +  // the second "Left" is a one-byte index
                       Rec(5, {T("Note"), std::string("\x02\x2C\x01", 3) + note}, Val(256, U32(1))) +
                       Rec(7) + Rec(9));
}

TEST(VektBinaryDataTest, TextsThatDifferOnlyInCaseKeepTheirOwnBytes) {
  std::string bytes = Encode({"document D", "Name = Pump", "name = pump", "NAME = PUMP", "end"});
  EXPECT_EQ(ReadLines(bytes), (std::vector<std::string>{"vektbinary", "document D", "Name = Pump", "name = pump",
                                                     "NAME = PUMP", "end"}));
}

TEST(VektBinaryDataTest, LinesThatCannotBeEncodedAreWriteErrors) {
  for (const char* line : {"no equals sign", "Hint = 'not closed", "object NoColon", "Data = {", "ZZ"}) {
    QByteArray dst;
    QBuffer to(&dst);
    to.open(QIODevice::WriteOnly);
    TVektFiler writer(&to);
    writer.SetBinary(true);
    writer.WriteLine("document D");
    if (std::string(line) == "Data = {") {
      writer.WriteLine(line);
      EXPECT_THROW(writer.WriteLine("0G }"), EWriteError) << "bad hexadecimal digit";
    } else if (std::string(line) == "ZZ") {
      EXPECT_THROW(writer.WriteLine("Hint = 'x"), EWriteError);
    } else {
      EXPECT_THROW(writer.WriteLine(line), EWriteError) << line;
    }
  }
}

TEST(VektBinaryDataTest, IgnoredRecordsAreSkippedNotRenderedAsAnEndingLine) {
  std::string data = kMagic + Rec(1, {T("D")}) + Rec(4, {T("A"), T("TVektBox")}) + Rec(7) +
                     Rec(5000, {T("odd")}, "whatever") + Rec(4, {T("B"), I(3)}) + Rec(7) + Rec(7) + Rec(9);
  EXPECT_EQ(ReadLines(data), (std::vector<std::string>{"vektbinary", "document D", "object A: TVektBox", "end",
                                                    "object B: TVektBox", "end", "end"}));
  // Reading records directly, as the property loaders do.
  QByteArray src = Bytes(data);
  QBuffer from(&src);
  from.open(QIODevice::ReadOnly);
  TVektFiler reader(&from);
  std::string magic;
  reader.ReadLine(magic);
  std::vector<uint16_t> commands;
  while (reader.BinaryData()->NextRecord()) {
    commands.push_back(reader.BinaryData()->Command());
    if (commands.back() == vrcEndOfData) break;
  }
  EXPECT_EQ(commands, (std::vector<uint16_t>{1, 4, 7, 5000, 4, 7, 7, 9}));
}

TEST(VektBinaryDataTest, SeventyThousandNamesAreTrimmedAndReadBackIdentically) {
  std::vector<std::string> text = {"document Big"};
  text.push_back("  object Scheme: TVektScheme");
  for (int i = 0; i < 70000; ++i) {
    text.push_back("    object Box" + std::to_string(i) + ": TVektBox");
    text.push_back("      Left = " + std::to_string(i + 1));
    text.push_back("      Hint = tip" + std::to_string(i % 1000));
    text.push_back("    end");
  }
  text.push_back("  end");
  text.push_back("end");
  std::string doc;
  for (const std::string& l : text) doc += l + "\r\n";

  std::string b = CopyDocument(doc, true);
  // Walk the records: trims are there, each a 12-byte record dropping 8192.
  size_t pos = 12, trims = 0;
  while (pos + 8 <= b.size()) {
    uint16_t cmd = static_cast<uint8_t>(b[pos]) | static_cast<uint8_t>(b[pos + 1]) << 8;
    uint32_t size = 0;
    for (int i = 0; i < 4; ++i) size |= static_cast<uint32_t>(static_cast<uint8_t>(b[pos + 4 + i])) << (8 * i);
    if (cmd == vrcTrim) {
      ++trims;
      EXPECT_EQ(size, 12u);
      EXPECT_EQ(b.substr(pos + 8, 4), U32(8192));
    }
    pos += size;
  }
  EXPECT_EQ(pos, b.size());
  EXPECT_GT(trims, 0u);

  EXPECT_TRUE(CopyDocument(b, false) == doc);
}

// Malformed input of both forms: each gives a clear read error and nothing
// is read outside the data (the sanitizer build runs this table too).
TEST(VektBinaryDataTest, MalformedInputGivesClearErrors) {
  const std::string doc = kMagic + Rec(1, {T("D")});
  const std::string end = Rec(7) + Rec(9);
  struct Case { const char* name; std::string data; const char* error; };
  const Case cases[] = {
      {"empty stream", "", "Data format error"},
      {"no document line", Lines({"object A: TVektBox", "end"}), "Data format error"},
      {"text ends before its end", Lines({"document D", "object A: TVektBox", "end"}), "ends before"},
      {"text after the end", Lines({"document D", "end", "Left = 1"}), "after the end"},
      {"line past the length limit", "document D\r\n" + std::string(TVektFiler::kMaxLineLength + 1, 'x'), "Line longer"},
      {"text after the end record", doc + end + "more\r\n", "after the end"},
      {"truncated head", doc + std::string("\x07\x00\x00", 3), "Stream read error"},
      {"truncated key text", doc + Rec(3, {T("Library")}).substr(0, 13), "Stream read error"},
      {"key width 0", doc + U16(3) + U16(1) + U32(11) + std::string("\x00\x01X", 3) + end, "Stream read error"},
      {"dictionary index past the dictionary", doc + Rec(3, {I(40)}) + end, "Dictionary index 40"},
      {"record smaller than its head", doc + U16(7) + U16(0) + U32(4) + end, "smaller than its head"},
      {"record of gigabytes", doc + U16(5) + U16(0) + U32(0xF0000000u) + end, "too large"},
      {"key longer than its record", doc + U16(3) + U16(1) + U32(10) + std::string("\x01\x50", 2) + "X" + end,
       "runs past its record"},
      {"more keys than the record holds", doc + U16(3) + U16(60000) + U32(9) + std::string("\x05", 1) + end,
       "runs past its record"},
      {"string list count past the value", doc + Rec(5, {T("L")}, Val(512, U32(0x40000000))) + end, "runs past"},
      {"string list item past the value", doc + Rec(5, {T("L")}, Val(512, U32(1) + U32(1000) + "ab")) + end,
       "runs past"},
      {"integer value cut short", doc + Rec(5, {T("L")}, Val(3, U16(1))) + end, "runs past"},
      {"trim without its count", doc + Rec(8, {}, U16(1)) + end, "trim"},
      {"value past the stream", doc + U16(5) + U16(1) + U32(1000) + T("L") + U32(3), "Stream read error"},
      {"unknown command ends the data early", doc + Rec(77) + end, "ends before"},
  };
  for (const Case& c : cases) {
    try {
      CopyDocument(c.data, false);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const EReadError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

TEST(VektBinaryDataTest, ShortValuesReadAsNoLine) {
  std::string data = kMagic + Rec(5, {T("A")}, U16(3)) + Rec(5, {T("B")}, Val(999, U32(1))) + Rec(9);
  EXPECT_EQ(ReadLines(data), (std::vector<std::string>{"vektbinary", "B = "}));
}

// The reader takes a record from the filer's buffer when it fits and from the
// stream when it does not: texts larger than the buffer, and thousands of
// small records that straddle its refills, read back as the text form does.
TEST(VektBinaryDataTest, RecordsLargerThanTheBufferOrAcrossItsRefillsReadBack) {
  std::string doc = "document Big\r\n  object Scheme: TVektScheme\r\n";
  const size_t sizes[] = {TVektFiler::kBufferSize - 20, TVektFiler::kBufferSize, TVektFiler::kBufferSize + 1,
                          100000};
  for (size_t i = 0; i < std::size(sizes); ++i) {
    doc += "    object Long" + std::to_string(i) + ": TVektBox\r\n";
    doc += "      Hint = " + std::string(sizes[i], static_cast<char>('a' + i)) + "\r\n";
    doc += "    end\r\n";
  }
  for (int i = 0; i < 5000; ++i) {
    doc += "    object Box" + std::to_string(i) + ": TVektBox\r\n";
    doc += "      Left = " + std::to_string(i * 1000 - 70000) + "\r\n";
    doc += "      Visible = " + std::string(i % 2 ? "True" : "False") + "\r\n";
    doc += "    end\r\n";
  }
  doc += "  end\r\nend\r\n";

  std::string binary = CopyDocument(doc, true);
  std::vector<std::string> lines = ReadLines(binary);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "vektbinary");
  lines.erase(lines.begin());
  EXPECT_TRUE(lines == ReadLines(doc));
  EXPECT_TRUE(CopyDocument(binary, false) == doc);
  EXPECT_TRUE(CopyDocument(binary, true) == binary);
}
