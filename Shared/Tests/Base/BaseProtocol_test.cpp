#include "BaseProtocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "BufferProtocol.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes BytesOf(const TBufferProtocol& b) { return Bytes(b.Memory(), b.Memory() + b.GetSize()); }

TBufferProtocol BufferOf(const Bytes& bytes) {
  TBufferProtocol b(32);
  b.WriteBuf(bytes.data(), static_cast<int32_t>(bytes.size()));
  b.SetPosition(0);
  return b;
}

TEST(BaseProtocolTest, ValuesHaveTheirLittleEndianImages) {
  struct Case {
    const char* name;
    std::function<void(TBaseProtocol&)> write;
    Bytes bytes;
    // Reads the value back and says whether it is the one written.
    std::function<bool(TBaseProtocol&)> readsBack;
  } cases[] = {
      {"Byte", [](TBaseProtocol& p) { p.WriteByte(0xAB); }, {0xAB},
       [](TBaseProtocol& p) { return p.ReadByte() == 0xAB; }},
      {"Boolean true", [](TBaseProtocol& p) { p.WriteBoolean(true); }, {0x01},
       [](TBaseProtocol& p) { return p.ReadBoolean(); }},
      {"Boolean false", [](TBaseProtocol& p) { p.WriteBoolean(false); }, {0x00},
       [](TBaseProtocol& p) { return !p.ReadBoolean(); }},
      {"Smallint", [](TBaseProtocol& p) { p.WriteSmallint(-2); }, {0xFE, 0xFF},
       [](TBaseProtocol& p) { return p.ReadSmallint() == -2; }},
      {"Word", [](TBaseProtocol& p) { p.WriteWord(0x1234); }, {0x34, 0x12},
       [](TBaseProtocol& p) { return p.ReadWord() == 0x1234; }},
      {"Integer", [](TBaseProtocol& p) { p.WriteInteger(-100000); }, {0x60, 0x79, 0xFE, 0xFF},
       [](TBaseProtocol& p) { return p.ReadInteger() == -100000; }},
      {"Cardinal", [](TBaseProtocol& p) { p.WriteCardinal(0xFFFFFFFEu); }, {0xFE, 0xFF, 0xFF, 0xFF},
       [](TBaseProtocol& p) { return p.ReadCardinal() == 0xFFFFFFFEu; }},
      {"Int64", [](TBaseProtocol& p) { p.WriteInt64(0x0102030405060708LL); },
       {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01},
       [](TBaseProtocol& p) { return p.ReadInt64() == 0x0102030405060708LL; }},
      {"Double", [](TBaseProtocol& p) { p.WriteDouble(1.5); }, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F},
       [](TBaseProtocol& p) { return p.ReadDouble() == 1.5; }},
      // 2000-01-01 12:00 is day 36526.5 since 1899-12-30.
      {"DateTime", [](TBaseProtocol& p) { p.WriteDateTime(36526.5); }, {0, 0, 0, 0, 0xD0, 0xD5, 0xE1, 0x40},
       [](TBaseProtocol& p) { return p.ReadDateTime() == 36526.5; }},
      {"String", [](TBaseProtocol& p) { p.WriteString("ab\xE9"); }, {3, 0, 0, 0, 'a', 'b', 0xE9},
       [](TBaseProtocol& p) { return p.ReadString() == "ab\xE9"; }},
      {"empty String", [](TBaseProtocol& p) { p.WriteString(""); }, {0, 0, 0, 0},
       [](TBaseProtocol& p) { return p.ReadString().empty(); }},
      {"Block with size",
       [](TBaseProtocol& p) {
         TDataBlock b;
         b.Size = b.Capacity = 2;
         b.Memory.reset(new uint8_t[2]{7, 8});
         p.WriteBlock(b, true);
       },
       {2, 0, 0, 0, 7, 8},
       [](TBaseProtocol& p) {
         TDataBlock b;
         p.ReadBlock(b);
         return b.Size == 2 && b.Capacity == 2 && b.Memory[0] == 7 && b.Memory[1] == 8;
       }},
      {"Block without size",
       [](TBaseProtocol& p) {
         TDataBlock b;
         b.Size = b.Capacity = 2;
         b.Memory.reset(new uint8_t[2]{7, 8});
         p.WriteBlock(b, false);
       },
       {7, 8},
       [](TBaseProtocol& p) {
         uint8_t got[2];
         p.ReadBuf(got, 2);
         return got[0] == 7 && got[1] == 8;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBufferProtocol b(32);
    c.write(b);
    EXPECT_EQ(BytesOf(b), c.bytes);
    b.SetPosition(0);
    EXPECT_TRUE(c.readsBack(b));
    EXPECT_EQ(b.Position(), b.GetSize());
  }
}

TEST(BaseProtocolTest, BooleanReadsTrueOnlyForOne) {
  struct Case {
    uint8_t byte;
    bool value;
  } cases[] = {{0, false}, {1, true}, {2, false}, {255, false}};
  for (const Case& c : cases) {
    TBufferProtocol b = BufferOf({c.byte});
    EXPECT_EQ(b.ReadBoolean(), c.value) << int(c.byte);
  }
}

TEST(BaseProtocolTest, VariantTagsAndWhatTheyReadBackAs) {
  struct Case {
    const char* name;
    Variant written;
    Bytes bytes;
    uint16_t readType;
    Variant readValue;
  } cases[] = {
      {"Empty", Variant(), {0, 0}, varNull, Variant::Null()},
      {"Null", Variant::Null(), {1, 0}, varNull, Variant::Null()},
      {"Smallint widened", Variant::Smallint(-5), {2, 0, 0xFB, 0xFF, 0xFF, 0xFF}, varInteger, Variant(-5)},
      {"Integer", Variant(0x01020304), {3, 0, 4, 3, 2, 1}, varInteger, Variant(0x01020304)},
      {"ShortInt widened", Variant::ShortInt(-1), {16, 0, 0xFF, 0xFF, 0xFF, 0xFF}, varInteger, Variant(-1)},
      {"Single as Double", Variant::Single(0.5f), {4, 0, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F}, varDouble, Variant(0.5)},
      {"Double", Variant(-2.0), {5, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0}, varDouble, Variant(-2.0)},
      {"Currency as Double", Variant::Currency(1.5), {6, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}, varDouble,
       Variant(1.5)},
      {"Date", Variant::Date(36526.5), {7, 0, 0, 0, 0, 0, 0xD0, 0xD5, 0xE1, 0x40}, varDate,
       Variant::Date(36526.5)},
      {"OleStr as String", Variant::OleStr("hi"), {8, 0, 2, 0, 0, 0, 'h', 'i'}, varString, Variant("hi")},
      {"String", Variant("hi"), {0, 1, 2, 0, 0, 0, 'h', 'i'}, varString, Variant("hi")},
      {"empty String", Variant(""), {0, 1, 0, 0, 0, 0}, varString, Variant("")},
      {"Boolean", Variant(true), {11, 0, 1}, varBoolean, Variant(true)},
      {"Byte", Variant::Byte(200), {17, 0, 200}, varByte, Variant::Byte(200)},
      {"Word", Variant::Word(0xBEEF), {18, 0, 0xEF, 0xBE}, varWord, Variant::Word(0xBEEF)},
      {"LongWord keeps 16 bits", Variant::LongWord(70000), {19, 0, 0x70, 0x11}, varWord, Variant::Word(4464)},
      {"Int64", Variant(int64_t{-2}), {20, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, varInt64,
       Variant(int64_t{-2})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBufferProtocol b(32);
    b.WriteVariant(c.written);
    EXPECT_EQ(BytesOf(b), c.bytes);
    b.SetPosition(0);
    Variant v = b.ReadVariant();
    EXPECT_EQ(v.Type(), c.readType);
    EXPECT_TRUE(v == c.readValue);
    EXPECT_EQ(b.Remaining(), 0);
  }
}

TEST(BaseProtocolTest, BooleanVariantReadsTrueOnlyForOne) {
  TBufferProtocol b = BufferOf({11, 0, 2});
  Variant v = b.ReadVariant();
  EXPECT_EQ(v.Type(), varBoolean);
  EXPECT_FALSE(v.AsBoolean());
}

TEST(BaseProtocolTest, UnsupportedVariantTypesAreRefusedByName) {
  struct Case {
    uint16_t tag;
    const char* shown;
  } cases[] = {
      {varDispatch, "Dispatch"}, {varError, "Error"}, {varVariant, "Variant"}, {varUnknown, "Unknown"},
      {varStrArg, "StrArg"},     {varAny, "Any"},     {varDecimal, "14"},      {15, "15"},
      {0x2003, "8195"},  // an array of Integer
      {0x4008, "16392"},  // an OleStr by reference
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    TBufferProtocol w(32);
    try {
      w.WriteVariant(Variant::Unsupported(c.tag));
      ADD_FAILURE() << "written";
    } catch (const EBufferError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("WriteVariant: Unsupported variant type: ") + c.shown);
    }
    // The tag stays written.
    EXPECT_EQ(BytesOf(w), (Bytes{uint8_t(c.tag & 0xFF), uint8_t(c.tag >> 8)}));

    TBufferProtocol r = BufferOf({uint8_t(c.tag & 0xFF), uint8_t(c.tag >> 8), 0, 0, 0, 0});
    try {
      r.ReadVariant();
      ADD_FAILURE() << "read";
    } catch (const EBufferError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("ReadVariant: Unsupported variant type: ") + c.shown);
    }
  }
}

TEST(BaseProtocolTest, StringWithNonPositiveLengthIsEmptyAndReadsOnlyItsLength) {
  TBufferProtocol b = BufferOf({0xFF, 0xFF, 0xFF, 0xFF, 'x'});
  EXPECT_EQ(b.ReadString(), "");
  EXPECT_EQ(b.Position(), 4);
}

TEST(BaseProtocolTest, LengthsBeyondTheBufferAreRefusedBeforeAllocating) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::function<void(TBufferProtocol&)> read;
    const char* error;
  } cases[] = {
      {"string past end", {5, 0, 0, 0, 'a'}, [](TBufferProtocol& b) { b.ReadString(); },
       "Attempt to read beyond end of buffer!"},
      {"huge string", {0xFF, 0xFF, 0xFF, 0x7F}, [](TBufferProtocol& b) { b.ReadString(); },
       "Attempt to read beyond end of buffer!"},
      {"huge string variant", {0, 1, 0xFF, 0xFF, 0xFF, 0x7F}, [](TBufferProtocol& b) { b.ReadVariant(); },
       "Attempt to read beyond end of buffer!"},
      {"negative block", {0xFB, 0xFF, 0xFF, 0xFF, 1, 2},
       [](TBufferProtocol& b) {
         TDataBlock block;
         b.ReadBlock(block);
       },
       "Negative size -5 of block!"},
      {"huge block", {0xFF, 0xFF, 0xFF, 0x7F},
       [](TBufferProtocol& b) {
         TDataBlock block;
         b.ReadBlock(block);
       },
       "Attempt to read beyond end of buffer!"},
      {"negative block into buffer", {0xFF, 0xFF, 0xFF, 0xFF},
       [](TBufferProtocol& b) {
         TBufferProtocol dest(32);
         b.ReadBlockInto(dest);
       },
       "Negative size -1 of block!"},
      {"block into buffer past end", {9, 0, 0, 0, 1, 2, 3},
       [](TBufferProtocol& b) {
         TBufferProtocol dest(32);
         b.ReadBlockInto(dest);
       },
       "Attempt to read beyond end of buffer!"},
      {"truncated Integer", {1, 2, 3}, [](TBufferProtocol& b) { b.ReadInteger(); },
       "Attempt to read beyond end of buffer!"},
      {"truncated Double variant", {5, 0, 1, 2}, [](TBufferProtocol& b) { b.ReadVariant(); },
       "Attempt to read beyond end of buffer!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBufferProtocol b = BufferOf(c.bytes);
    try {
      c.read(b);
      ADD_FAILURE() << "no error";
    } catch (const EBufferError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

TEST(BaseProtocolTest, FailedBlockReadsLeaveTheDestinationAsItWas) {
  TDataBlock block;
  block.Size = block.Capacity = 1;
  block.Memory.reset(new uint8_t[1]{42});
  TBufferProtocol b = BufferOf({3, 0, 0, 0, 1});
  EXPECT_THROW(b.ReadBlock(block), EBufferError);
  EXPECT_EQ(block.Size, 1);
  EXPECT_EQ(block.Memory[0], 42);

  TBufferProtocol dest = BufferOf({9});
  TBufferProtocol src = BufferOf({3, 0, 0, 0, 1});
  EXPECT_THROW(src.ReadBlockInto(dest), EBufferError);
  EXPECT_EQ(BytesOf(dest), Bytes{9});
}

TEST(BaseProtocolTest, BlockIntoBufferAppendsWithoutMovingTheDestination) {
  TBufferProtocol dest = BufferOf({9, 9});
  dest.SetPosition(1);
  TBufferProtocol src = BufferOf({2, 0, 0, 0, 5, 6, 0, 0, 0, 0});
  src.ReadBlockInto(dest);
  EXPECT_EQ(BytesOf(dest), (Bytes{9, 9, 5, 6}));
  EXPECT_EQ(dest.Position(), 1);
  src.ReadBlockInto(dest);  // size 0: nothing
  EXPECT_EQ(BytesOf(dest), (Bytes{9, 9, 5, 6}));
  EXPECT_EQ(src.Remaining(), 0);
}

// A protocol that cannot see its end, as a connection: every read returns
// zeros, so only the length cap stands between a peer and a huge allocation.
class EndlessProtocol : public TBaseProtocol {
 public:
  explicit EndlessProtocol(int32_t length) : length_(length) {}
  void WriteData(int32_t, const void*) override {}
  void ReadData(int32_t size, void* value) override {
    if (!lengthRead_ && size == 4) {
      std::memcpy(value, &length_, 4);
      lengthRead_ = true;
      return;
    }
    std::memset(value, 0, size);
    bytesRead += size;
  }
  void ReadStream(TStream&, bool) override {}
  void WriteStream(TStream&, bool) override {}
  int64_t bytesRead = 0;

 private:
  int32_t length_;
  bool lengthRead_ = false;
};

TEST(BaseProtocolTest, AConnectionCapsAnnouncedLengths) {
  EndlessProtocol over(TBaseProtocol::kMaxLength + 1);
  EXPECT_THROW(over.ReadString(), EBufferError);
  EXPECT_EQ(over.bytesRead, 0);

  EndlessProtocol at(1000);
  EXPECT_EQ(at.ReadString().size(), 1000u);
}

}  // namespace
