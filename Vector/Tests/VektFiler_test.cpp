#include "VektFiler.h"

#include <QBuffer>
#include <cmath>
#include <gtest/gtest.h>

#include "VektBinaryData.h"
#include "VektDocFixtures.h"
#include "VektDocTest.h"
#include "VektErrors.h"
#include "VektTranscoder.h"

TEST(VektFilerTest, TextFixtureCopiesByteForByte) {
  EXPECT_EQ(CopyDocument(fixture::TextPlan(), false), fixture::TextPlan());
}

TEST(VektFilerTest, TextToBinaryToTextGivesTheSameDocument) {
  std::string binary = CopyDocument(fixture::TextPlan(), true);
  EXPECT_EQ(binary.substr(0, 12), "vektbinary\r\n");
  EXPECT_EQ(CopyDocument(binary, false), fixture::TextPlan());
}

TEST(VektFilerTest, BinaryFixtureReadsAsTheTextFixture) {
  EXPECT_EQ(CopyDocument(fixture::BinaryPlan(), false), fixture::TextPlan());
}

TEST(VektFilerTest, BinaryFixtureCopiesRecordByRecordByteForByte) {
  QByteArray src = Bytes(fixture::BinaryPlan()), dst;
  QBuffer from(&src), to(&dst);
  from.open(QIODevice::ReadOnly);
  to.open(QIODevice::WriteOnly);
  TVektFiler reader(&from), writer(&to);
  std::string magic;
  ASSERT_TRUE(reader.ReadLine(magic));
  ASSERT_TRUE(reader.Binary());
  writer.SetBinary(true);
  CopyVektRecords(*reader.BinaryData(), *writer.BinaryData());
  EXPECT_EQ(Str(dst), fixture::BinaryPlan());
}

TEST(VektFilerTest, LinesOfControlCharactersInsideAValueBlock) {
  // Found by fuzzing: such a line trims to nothing.
  std::string doc = fixture::Lines({"document D", "  Data = {", "    \x01\x02", "    00 }", "end"});
  EXPECT_EQ(CopyDocument(doc, false), doc);
}

TEST(VektFilerTest, TextLineBreaksAndBlanks) {
  struct Case { std::string in; std::vector<std::string> lines; bool lastOk; };
  const Case cases[] = {
      {"a\r\nb\r\n", {"a", "b"}, false},
      {"a\nb\n", {"a", "b"}, false},
      {"a\rb\r", {"a", "b"}, false},
      {"a\n\rb\n\r", {"a", "b"}, false},
      {"a\r\rb\r\n", {"a", "", "b"}, false},
      {"a\n\nb\n", {"a", "", "b"}, false},
      {"   indented\r\n \tblank and tab\r\n", {"indented", "\tblank and tab"}, false},
      {"end", {"<no break>end"}, false},
      {"", {}, false},
  };
  for (const Case& c : cases) {
    bool lastOk = true;
    EXPECT_EQ(ReadLines(c.in, &lastOk), c.lines) << c.in;
    EXPECT_EQ(lastOk, c.lastOk);
  }
}

TEST(VektFilerTest, OnlyTheExactMagicLineSwitchesToBinary) {
  std::string tail = fixture::BinaryPlan().substr(12);
  std::vector<std::string> lines = ReadLines("   vektbinary\r\n" + tail);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "vektbinary");
  EXPECT_EQ(lines[1], "document Plan");
  lines = ReadLines("vektbinaryX\r\ndocument A\r\n");
  EXPECT_EQ(lines, (std::vector<std::string>{"vektbinaryX", "document A"}));
}

TEST(VektFilerTest, TextAfterTheEndRecordIsReadAsText) {
  std::string doc = "vektbinary\r\n" + fixture::Rec(1, {fixture::T("A")}) + fixture::Rec(9) + "more text\r\n";
  QByteArray src = Bytes(doc);
  QBuffer from(&src);
  from.open(QIODevice::ReadOnly);
  TVektFiler filer(&from);
  std::string line;
  ASSERT_TRUE(filer.ReadLine(line));
  ASSERT_TRUE(filer.ReadLine(line));
  EXPECT_EQ(line, "document A");
  EXPECT_FALSE(filer.ReadLine(line)) << "the end record ends the binary data";
  EXPECT_FALSE(filer.Binary());
  ASSERT_TRUE(filer.ReadLine(line));
  EXPECT_EQ(line, "more text");
}

TEST(VektFilerTest, TheTextWriterRefusesLineBreaks) {
  QByteArray dst;
  QBuffer to(&dst);
  to.open(QIODevice::WriteOnly);
  TVektFiler writer(&to);
  EXPECT_THROW(writer.WriteLine("Hint = two\r\nlines"), EWriteError);
  EXPECT_THROW(writer.WriteValue("  ", "Hint", TVektValue(Variant("a\nb"))), EWriteError);
  EXPECT_THROW(writer.WriteValue("  ", "Lines", TVektValue::List({"ok", "not\rok"})), EWriteError);
  EXPECT_TRUE(dst.isEmpty());
  writer.WriteValue("  ", "Lines", TVektValue::List({"a", "b"}));
  EXPECT_EQ(Str(dst), fixture::Lines({"  Lines = (", "    'a'", "    'b' )"}));
}

TEST(VektFilerTest, SkipBlockSkipsNestedBlocksInBothForms) {
  std::string text = fixture::Lines({"document D", "object A: TUnknown", "property P", "X = 1", "end", "object B: TVektBox",
                                     "end", "end", "Next = 2", "end"});
  for (bool binary : {false, true}) {
    std::string doc = binary ? CopyDocument(text, true) : text;
    QByteArray src = Bytes(doc);
    QBuffer from(&src);
    from.open(QIODevice::ReadOnly);
    TVektFiler filer(&from);
    std::string line;
    do ASSERT_TRUE(filer.ReadLine(line)); while (line.rfind("object", 0) != 0);
    EXPECT_TRUE(filer.SkipBlockOf(line));
    ASSERT_TRUE(filer.ReadLine(line));
    EXPECT_EQ(line, "Next = 2") << binary;
    EXPECT_FALSE(filer.SkipBlockOf(line));
  }
}

TEST(VektFilerTest, RewindReadsBackWhatWasWritten) {
  QByteArray data;
  QBuffer stream(&data);
  stream.open(QIODevice::ReadWrite);
  TVektFiler filer(&stream);
  filer.SetBinary(true);
  filer.WriteLine("document R");
  filer.WriteLine("Left = 5");
  filer.WriteLine("end");
  filer.Rewind();
  std::vector<std::string> lines;
  std::string line;
  while (filer.ReadLine(line)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"vektbinary", "document R", "Left = 5", "end"}));
}

TEST(VektFilerTest, ProgressIsReportedWhenThePercentageChanges) {
  std::string doc = fixture::TextPlan();
  QByteArray src = Bytes(doc);
  QBuffer from(&src);
  from.open(QIODevice::ReadOnly);
  TVektFiler filer(&from);
  std::vector<int> seen;
  filer.OnProgress = [&](TVektFiler*, int percent, TVektFilerProcess process) {
    EXPECT_EQ(process, ppLoad);
    seen.push_back(percent);
  };
  std::string line;
  while (filer.ReadLine(line)) {
  }
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 100);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "no repeated percentage";
}

// Every change of the percentage of bytes read is reported, at the line
// where it happens, however many lines share one percentage.
TEST(VektFilerTest, ProgressFollowsTheBytesReadLineByLine) {
  std::string doc;
  std::vector<int64_t> ends;  // offset after each line
  for (int i = 0; i < 30000; ++i) {
    doc += std::string(static_cast<size_t>(1 + i * 7 % 50), 'x') + "\r\n";
    ends.push_back(static_cast<int64_t>(doc.size()));
  }
  QByteArray src = Bytes(doc);
  QBuffer from(&src);
  from.open(QIODevice::ReadOnly);
  TVektFiler filer(&from);
  std::vector<std::pair<size_t, int>> seen;  // line index, percentage
  size_t index = 0;
  filer.OnProgress = [&](TVektFiler*, int percent, TVektFilerProcess) { seen.emplace_back(index, percent); };
  std::string line;
  for (; filer.ReadLine(line); ++index) {
  }
  std::vector<std::pair<size_t, int>> expected;
  for (size_t i = 0; i < ends.size(); ++i) {
    double share = static_cast<double>(ends[i]) / static_cast<double>(doc.size()) * 100.0;
    int percent = static_cast<int>(std::nearbyint(share));  // halves to even
    if (expected.empty() || expected.back().second != percent) expected.emplace_back(i, percent);
  }
  EXPECT_EQ(seen, expected);
}
