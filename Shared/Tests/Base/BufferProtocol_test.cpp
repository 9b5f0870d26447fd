#include "BufferProtocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes BytesOf(const TBufferProtocol& b) { return Bytes(b.Memory(), b.Memory() + b.GetSize()); }

TBufferProtocol BufferOf(const Bytes& bytes, uint16_t delta = 32) {
  TBufferProtocol b(delta);
  b.WriteBuf(bytes.data(), static_cast<int32_t>(bytes.size()));
  b.SetPosition(0);
  return b;
}

// A memory stream that can be told to move fewer bytes than asked.
class TestStream : public TZelkorMemoryStream {
 public:
  explicit TestStream(const Bytes& bytes = {}) {
    if (!bytes.empty()) TZelkorMemoryStream::Write(bytes.data(), bytes.size());
    SetPosition(0);
  }
  size_t Read(void* buffer, size_t count) override {
    return TZelkorMemoryStream::Read(buffer, std::min(count, readLimit));
  }
  size_t Write(const void* buffer, size_t count) override {
    return TZelkorMemoryStream::Write(buffer, std::min(count, writeLimit));
  }
  Bytes bytes() const { return Bytes(Memory(), Memory() + Size()); }
  size_t readLimit = SIZE_MAX;
  size_t writeLimit = SIZE_MAX;
};

TEST(BufferProtocolTest, WritingInTheMiddleOverwritesAndAtTheEndGrows) {
  Bytes ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  uint8_t abc[3] = {0xA, 0xB, 0xC};

  TBufferProtocol middle = BufferOf(ten);
  middle.SetPosition(1);
  middle.WriteData(3, abc);
  EXPECT_EQ(BytesOf(middle), (Bytes{0, 0xA, 0xB, 0xC, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(middle.Position(), 4);

  TBufferProtocol end = BufferOf(ten);
  end.SetPosition(9);
  end.WriteData(3, abc);
  EXPECT_EQ(end.GetSize(), 12);
  EXPECT_EQ(end.Position(), 12);
}

TEST(BufferProtocolTest, CapacityGrowsInDeltaStepsAndNeverShrinks) {
  TBufferProtocol b(32);
  Bytes bytes(33, 7);
  b.WriteData(33, bytes.data());
  EXPECT_EQ(b.Capacity(), 64);
  b.SetSize(10);
  EXPECT_EQ(b.Capacity(), 64);
  EXPECT_EQ(b.Position(), 10);
  b.SetSize(0);
  EXPECT_EQ(b.Capacity(), 64);

  // Appending many small values keeps capacity a multiple of an odd delta.
  TBufferProtocol odd(7);
  for (int i = 0; i < 1000; ++i) {
    odd.WriteInteger(i);
    ASSERT_EQ(odd.Capacity() % 7, 0);
    ASSERT_GE(odd.Capacity(), odd.GetSize());
  }
  TBufferProtocol zero(0);  // counts as 1
  zero.WriteByte(1);
  EXPECT_EQ(zero.Capacity() % zero.Delta(), 0);
}

TEST(BufferProtocolTest, GrowingBySizeExposesZeros) {
  TBufferProtocol b(8);
  b.WriteInteger(-1);
  b.SetSize(0);
  b.SetSize(6);
  EXPECT_EQ(BytesOf(b), Bytes(6, 0));
}

TEST(BufferProtocolTest, PositionAndSizeErrors) {
  TBufferProtocol b = BufferOf({1, 2, 3});
  b.SetPosition(3);  // the end itself is allowed
  EXPECT_EQ(b.Position(), 3);
  struct Case {
    std::function<void()> op;
    const char* error;
  } cases[] = {
      {[&] { b.SetPosition(4); }, "Attempt to move beyond end of buffer!"},
      {[&] { b.SetPosition(-1); }, "Attempt to set negative position!"},
      {[&] { b.SetSize(-1); }, "Attempt to set negative size!"},
      {[&] { b.ReadByte(); }, "Attempt to read beyond end of buffer!"},
  };
  for (const Case& c : cases) {
    try {
      c.op();
      ADD_FAILURE() << c.error;
    } catch (const EBufferError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
    EXPECT_EQ(b.Position(), 3);
    EXPECT_EQ(b.GetSize(), 3);
  }
}

TEST(BufferProtocolTest, PeekAndBackFill) {
  TBufferProtocol b(32);
  b.WriteInteger(5);
  int32_t at = b.Position();
  b.WriteInteger(0);
  b.WriteString("abc");
  b.WriteIntegerAt(b.Position() - at - 4, at);
  EXPECT_EQ(BytesOf(b), (Bytes{5, 0, 0, 0, 7, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c'}));
  EXPECT_EQ(b.Position(), b.GetSize());

  b.SetPosition(4);
  EXPECT_EQ(b.PeekInteger(), 7);
  EXPECT_EQ(b.PeekInteger(), 7);
  EXPECT_EQ(b.Position(), 4);
}

TEST(BufferProtocolTest, DiffersComparesBytesNotPositions) {
  TBufferProtocol a = BufferOf({1, 2, 3});
  TBufferProtocol b = BufferOf({1, 2, 3});
  b.SetPosition(2);
  EXPECT_FALSE(a.Differs(b));
  EXPECT_TRUE(a.Differs(BufferOf({1, 2, 4})));
  EXPECT_TRUE(a.Differs(BufferOf({1, 2})));
  EXPECT_FALSE(TBufferProtocol(32).Differs(TBufferProtocol(64)));
}

TEST(BufferProtocolTest, Bookmarks) {
  TBufferProtocol b = BufferOf({1, 2, 3, 4});
  b.SetBookmark();  // at 0: stored as none
  b.SetBookmark();
  b.SetPosition(3);
  b.SetBookmark();
  try {
    b.SetBookmark();
    ADD_FAILURE();
  } catch (const EBufferBookmark& e) {
    EXPECT_STREQ(e.what(), "Bookmark already set!");
  }
  b.SetPosition(4);
  b.GotoBookmark();
  EXPECT_EQ(b.Position(), 3);
  b.GotoBookmark();  // none: back to the start
  EXPECT_EQ(b.Position(), 0);
}

TEST(BufferProtocolTest, WriteRemainder) {
  TBufferProtocol src = BufferOf({1, 2, 3});
  src.SetPosition(1);
  TBufferProtocol with(32), without(32);
  with.WriteRemainder(src, true);
  without.WriteRemainder(src, false);
  EXPECT_EQ(BytesOf(with), (Bytes{2, 0, 0, 0, 2, 3}));
  EXPECT_EQ(BytesOf(without), (Bytes{2, 3}));
  EXPECT_EQ(src.Position(), 1);

  src.SetPosition(3);
  TBufferProtocol empty(32);
  empty.WriteRemainder(src, true);
  EXPECT_EQ(BytesOf(empty), (Bytes{0, 0, 0, 0}));
}

TEST(BufferProtocolTest, StreamsCopyWholeWithOrWithoutSize) {
  TestStream in({1, 2, 3});
  in.SetPosition(2);  // rewound before copying
  TBufferProtocol b(32);
  b.WriteStream(in, true);
  EXPECT_EQ(BytesOf(b), (Bytes{3, 0, 0, 0, 1, 2, 3}));

  TBufferProtocol created(&in, 64);
  EXPECT_EQ(BytesOf(created), (Bytes{1, 2, 3}));
  EXPECT_EQ(created.Position(), 0);
  TBufferProtocol none(nullptr, 64);
  EXPECT_EQ(none.GetSize(), 0);

  b.SetPosition(0);
  TestStream out;
  b.ReadStream(out, true);
  EXPECT_EQ(out.bytes(), (Bytes{1, 2, 3}));
  EXPECT_EQ(b.Remaining(), 0);

  b.SetPosition(4);
  TestStream rest;
  b.ReadStream(rest, false);
  EXPECT_EQ(rest.bytes(), (Bytes{1, 2, 3}));

  TBufferProtocol negative = BufferOf({0xFF, 0xFF, 0xFF, 0xFF});
  TestStream untouched;
  negative.ReadStream(untouched, true);
  EXPECT_TRUE(untouched.bytes().empty());
}

TEST(BufferProtocolTest, StreamFailuresLeaveTheBufferAsItWas) {
  TBufferProtocol b = BufferOf({5, 0, 0, 0, 1, 2});
  TestStream out;
  try {
    b.ReadStream(out, true);
    ADD_FAILURE();
  } catch (const EBufferError& e) {
    EXPECT_STREQ(e.what(), "Attempt to read beyond end of buffer!");
  }
  EXPECT_TRUE(out.bytes().empty());

  TBufferProtocol c = BufferOf({1, 2});
  TestStream refusing;
  refusing.writeLimit = 1;
  try {
    c.ReadStream(refusing, false);
    ADD_FAILURE();
  } catch (const EBufferError& e) {
    EXPECT_STREQ(e.what(), "Stream wrote less than requested!");
  }
  EXPECT_EQ(c.Position(), 0);

  TestStream shortIn({1, 2, 3, 4});
  shortIn.readLimit = 2;
  TBufferProtocol d = BufferOf({9});
  d.SetPosition(1);
  try {
    d.WriteStream(shortIn, false);
    ADD_FAILURE();
  } catch (const EBufferError& e) {
    EXPECT_STREQ(e.what(), "Stream returned less than requested!");
  }
  EXPECT_EQ(d.GetSize(), 1);
  EXPECT_EQ(d.Position(), 1);
}

}  // namespace

namespace {

TEST(BufferProtocolTest, ReadLimitKeepsReadersInsideTheirSection) {
  TBufferProtocol b = BufferOf({2, 0, 0, 0, 'a', 'b', 9, 9, 9, 9});
  b.SetReadLimit(6);
  EXPECT_EQ(b.ReadString(), "ab");
  EXPECT_EQ(b.Remaining(), 0);
  try {
    b.ReadByte();
    ADD_FAILURE();
  } catch (const EBufferError& e) {
    EXPECT_STREQ(e.what(), "Attempt to read beyond end of section!");
  }
  b.SetPosition(0);
  b.WriteInteger(7);  // a string that would run out of the section
  b.SetPosition(0);
  EXPECT_THROW(b.ReadString(), EBufferError);
  b.SetReadLimit(-1);
  b.SetPosition(6);
  EXPECT_EQ(b.ReadInteger(), 0x09090909);
}

}  // namespace
