#include "VektUtils.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "ConstCache.h"
#include "VektErrors.h"

TEST(VektUtilsTest, DocumentUnits) {
  struct Case { int32_t value, scale, scaled; } cases[] = {
      {1000, 100, 1}, {1500, 100, 2}, {1499, 100, 1}, {-1500, 100, -2}, {10000, 50, 5}, {333, 300, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ScaleValue(c.value, c.scale), c.scaled) << c.value << "@" << c.scale;
  EXPECT_EQ(UnScaleValue(3, 150), 2000);
  EXPECT_EQ(PixelToDoc(7), 7000);
  EXPECT_EQ(DocToPixel(1999), 1);
  EXPECT_EQ(DocToPixel(-1999), -1);
  EXPECT_EQ(NormalizeRect(Rect(10, 20, 0, 5)), Rect(0, 5, 10, 20));
  EXPECT_EQ(RectWidth(Rect(3, 0, 10, 4)), 7);
}

TEST(VektUtilsTest, TextHelpers) {
  EXPECT_TRUE(StrBeginsWith("", "end"));
  EXPECT_TRUE(StrBeginsWith("objects", "object"));
  EXPECT_TRUE(StrBeginsWith("end", "end"));
  EXPECT_TRUE(StrBeginsWith("en", "end"));
  EXPECT_FALSE(StrBeginsWith("End", "end"));
  EXPECT_FALSE(StrBeginsWith("Left = 5", "library"));

  struct Quote { const char* s; bool needs; } quotes[] = {
      {"", false}, {"word", false}, {"two words", true}, {"it's", true}, {"(x", true},
      {"{x", true}, {"x(", false}, {"tab\there", true}, {"[a,b]", false},
  };
  for (const Quote& q : quotes) EXPECT_EQ(NeedsQuotes(q.s), q.needs) << q.s;

  EXPECT_EQ(ExtractField("Left = 5", 2, '='), " 5");
  EXPECT_EQ(ExtractField("Left = 5", 1, '='), "Left ");
  EXPECT_EQ(ExtractField("Left", 2, '='), "");
  EXPECT_EQ(ExtractField("a,b,c", 2, ','), "b");
  EXPECT_EQ(ExtractField("a,b,c", 0, ','), "");
  EXPECT_EQ(ExtractField("", 1, ','), "");

  uint8_t b = 0;
  for (int v : {0, 9, 10, 0x7F, 0xA5, 0xFF}) {
    std::string hex = ByteToHex(static_cast<uint8_t>(v));
    ASSERT_TRUE(HexToByte(hex[0], hex[1], b));
    EXPECT_EQ(b, v);
  }
  EXPECT_EQ(ByteToHex(0xAB), "AB");
  EXPECT_FALSE(HexToByte('a', '0', b));
  EXPECT_FALSE(HexToByte('G', '0', b));
}

TEST(VektUtilsTest, FloatsUseAPointWhateverTheLocale) {
  const char* saved = std::setlocale(LC_NUMERIC, nullptr);
  std::string restore = saved ? saved : "C";
  bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  if (!comma) {
    // Build a locale with a decimal comma when none is installed.
    auto dir = std::filesystem::temp_directory_path() / "vektor-test-locales";
    std::filesystem::create_directories(dir);
    std::string cmd = "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) >= 0) {
      setenv("LOCPATH", dir.c_str(), 1);
      comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }
  }
  if (comma) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.1f", 0.5);
    EXPECT_STREQ(buf, "0,5") << "the locale in force has a decimal comma";
  }
  struct Case { double v; const char* text; } cases[] = {
      {0.5, "0.5"}, {-2.25, "-2.25"}, {100, "100"}, {1e20, "1E20"}, {1.5e-7, "1.5E-7"},
      {0.0001, "0.0001"}, {1.0 / 3, "0.333333333333333"}, {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FloatToStrDot(c.v), c.text);
    EXPECT_NEAR(StrDotToFloat(c.text), c.v, std::abs(c.v) * 1e-14);
  }
  EXPECT_THROW(StrDotToFloat("1,5"), EConvertError);
  EXPECT_THROW(StrDotToFloat(""), EConvertError);
  EXPECT_THROW(StrDotToFloat("abc"), EConvertError);
  std::setlocale(LC_NUMERIC, restore.c_str());
  if (!comma) GTEST_SKIP() << "no locale with a decimal comma installed; checked in the C locale only";
}

TEST(VektUtilsTest, SearchesAndFills) {
  int a = 0, b = 0, c = 0;
  const void* items[] = {&a, &b, &c};
  EXPECT_EQ(IndexOfPointer(&b, items, 3), 1);
  int d = 0;
  EXPECT_EQ(IndexOfPointer(&d, items, 3), -1);
  EXPECT_EQ(IndexOfPointerIn(&a, items, 1, 3), -1);
  EXPECT_EQ(IndexOfPointerIn(&c, items, 1, 3), 2);
  const int32_t sorted[] = {-5, 1, 4, 4, 9};
  EXPECT_EQ(SortedSearch(4, sorted, 5), 2);
  EXPECT_EQ(SortedSearch(10, sorted, 5), 5);
  EXPECT_EQ(SortedSearch(-9, sorted, 5), 0);
  int32_t fill[4] = {};
  FillLongs(7, fill, 3);
  EXPECT_EQ(fill[2], 7);
  EXPECT_EQ(fill[3], 0);
  FillLongs(7, nullptr, 3);
}

TEST(VektUtilsTest, ConstCacheNames) {
  EXPECT_EQ(TConstCache::Get(0), "ID");
  EXPECT_EQ(TConstCache::Get(TConstCache::Count - 1), "(BackgroundOptions)");
  EXPECT_EQ(TConstCache::Get(TConstCache::Count), "");
  EXPECT_EQ(TConstCache::IndexOf("Color"), 70);
  EXPECT_EQ(TConstCache::IndexOf("color"), -1);
  EXPECT_EQ(VektClipboardFormat(), VektClipboardFormat());
}
