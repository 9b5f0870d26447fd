#include "MemoryStream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace {

std::string Compress(const std::string& data) {
  uLongf len = compressBound(data.size());
  std::string out(len, '\0');
  EXPECT_EQ(compress(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(data.data()),
                     data.size()),
            Z_OK);
  out.resize(len);
  return out;
}

void Fill(TZelkorMemoryStream& s, const std::string& bytes) { s.WriteBuffer(bytes.data(), bytes.size()); }

}  // namespace

TEST(MemoryStreamTest, GrowsInWholeSteps) {
  struct Case {
    size_t write;
    size_t capacity;
  } cases[] = {{1, 8192}, {8192, 8192}, {8193, 16384}, {20000, 24576}};
  for (const Case& c : cases) {
    TZelkorMemoryStream s;
    Fill(s, std::string(c.write, 'a'));
    EXPECT_EQ(s.Capacity(), c.capacity) << c.write;
    EXPECT_EQ(s.Size(), static_cast<int64_t>(c.write));
  }
}

TEST(MemoryStreamTest, ReadWriteSeekAndSize) {
  TUtilityStream s;
  Fill(s, "hello world");
  EXPECT_EQ(s.Position(), 11);
  s.SetPosition(6);
  char buf[16] = {};
  EXPECT_EQ(s.Read(buf, sizeof(buf)), 5u);
  EXPECT_EQ(std::string(buf), "world");
  EXPECT_EQ(s.Read(buf, sizeof(buf)), 0u);
  EXPECT_THROW(s.ReadBuffer(buf, 1), EStreamError);

  // Writing beyond the end leaves zeros in the gap.
  s.Seek(2, TSeekOrigin::End);
  Fill(s, "!");
  EXPECT_EQ(s.AsString(), std::string("hello world\0\0!", 14));

  s.SetSize(5);
  EXPECT_EQ(s.Position(), 5);
  EXPECT_EQ(s.AsString(), "hello");
  EXPECT_THROW(s.Seek(-6, TSeekOrigin::Current), EStreamError);
  EXPECT_THROW(s.SetSize(-1), EStreamError);

  s.Clear();
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Capacity(), 0u);
  EXPECT_EQ(s.Memory(), nullptr);
}

TEST(InflateRestTest, InflatesFromThePositionAndRewinds) {
  std::string plain;
  for (int i = 0; i < 50000; ++i) plain += static_cast<char>('a' + i % 7);  // several output blocks
  TZelkorMemoryStream src;
  Fill(src, "HEAD" + Compress(plain));
  src.SetPosition(4);
  TZelkorMemoryStream dest;
  Fill(dest, "xy");  // written at dest's position, after what is there
  InflateRest(src, dest);
  EXPECT_EQ(dest.Position(), 0);
  EXPECT_EQ(dest.AsString(), "xy" + plain);
}

TEST(InflateRestTest, NothingLeftOnlyRewinds) {
  TZelkorMemoryStream src;
  TZelkorMemoryStream dest;
  Fill(dest, "kept");
  InflateRest(src, dest);
  EXPECT_EQ(dest.Position(), 0);
  EXPECT_EQ(dest.AsString(), "kept");
}

TEST(InflateRestTest, BadStreamsRaise) {
  std::string good = Compress(std::string(1000, 'z'));
  std::string corrupt = good;
  corrupt[good.size() / 2] ^= 0x55;
  std::string rawDeflate = good.substr(2);  // no zlib header
  for (const std::string& bytes : {std::string("not zlib at all"), good.substr(0, good.size() - 6), corrupt, rawDeflate}) {
    TZelkorMemoryStream src;
    Fill(src, bytes);
    src.SetPosition(0);
    TZelkorMemoryStream dest;
    EXPECT_THROW(InflateRest(src, dest), EZDecompressionError);
  }
}
