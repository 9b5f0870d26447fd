#include "Utils.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <thread>

TEST(SplitStringTest, Table) {
  struct Case {
    const char* delimiter;
    const char* text;
    int max_parts;
    TArrayOfString want;
  } cases[] = {
      {"/", "COM1/9600,N,8,1", 0, {"COM1", "9600,N,8,1"}},
      {",", "a,b,c", 2, {"a", "b,c"}},
      {",", "a,b,c", 0, {"a", "b", "c"}},
      {",", "a,b,c", 1, {"a", "b", "c"}},
      {",", "a,b,c", 3, {"a", "b", "c"}},
      {",", "a,b,c", 9, {"a", "b", "c"}},
      {"/", "a//b", 0, {"a", "", "b"}},
      {"/", "a/", 0, {"a", ""}},
      {"/", "/a", 0, {"", "a"}},
      {"::", "x::y::", 0, {"x", "y", ""}},
      {"::", "x:y", 0, {"x:y"}},
      {"", "abc", 0, {"abc"}},
      {",", "", 0, {}},
      {",", "a,b", -1, {}},
      {"long delimiter", "ab", 0, {"ab"}},
  };
  for (const Case& c : cases) {
    TArrayOfString parts = {"stale"};
    SplitString(c.delimiter, c.text, c.max_parts, parts);
    EXPECT_EQ(parts, c.want) << "'" << c.text << "' at '" << c.delimiter << "', max " << c.max_parts;
  }
}

TEST(StrToVarTest, TruncatesAndMapsEmptyToNull) {
  Variant v;
  StrToVarTrunc(std::string(250, 'x'), 200, v);
  ASSERT_EQ(v.Type(), varString);
  EXPECT_EQ(v.AsString(), std::string(200, 'x'));
  StrToVarTrunc("short", 200, v);
  EXPECT_EQ(v.AsString(), "short");
  StrToVarTrunc("", 200, v);
  EXPECT_TRUE(v.IsNull());

  StrToVarNull(std::string(5000, 'y'), v);
  EXPECT_EQ(v.AsString().size(), 5000u);
  StrToVarNull("", v);
  EXPECT_TRUE(v.IsNull());
}

TEST(VarToIntDefTest, NullGivesDefault) {
  EXPECT_EQ(VarToIntDef(Variant::Null(), 42), 42);
  EXPECT_EQ(VarToIntDef(Variant(int32_t{7}), 42), 7);
  EXPECT_EQ(VarToIntDef(Variant("12"), 42), 12);
  EXPECT_THROW(VarToIntDef(Variant("twelve"), 42), EVariantError);
}

TEST(SetIfChangedTest, ChangedIsNeverReset) {
  bool changed = false;
  int32_t i = 5;
  SetIfChangedInt(changed, i, 5);
  EXPECT_FALSE(changed);
  SetIfChangedInt(changed, i, 6);
  EXPECT_TRUE(changed);
  EXPECT_EQ(i, 6);
  double d = 1.5;
  SetIfChangedDouble(changed, d, 1.5);  // unchanged value keeps the earlier change
  EXPECT_TRUE(changed);

  changed = false;
  uint8_t b = 1;
  SetIfChangedBool(changed, b, 1);
  EXPECT_FALSE(changed);
  SetIfChangedBool(changed, b, 0);
  EXPECT_TRUE(changed);
  EXPECT_EQ(b, 0);
}

TEST(SetWordBitTest, Table) {
  struct Case {
    uint16_t value;
    int bit;
    bool on;
    uint16_t want;
  } cases[] = {
      {0x0005, 2, false, 0x0001}, {0, 15, true, 0x8000}, {0xFFFF, 0, false, 0xFFFE},
      {0x0001, 0, true, 0x0001},  {0x8000, 15, false, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(SetWordBit(c.value, c.bit, c.on), c.want) << c.value << " bit " << c.bit;
  EXPECT_THROW(SetWordBit(0, 16, true), EDisplayError);
  EXPECT_THROW(SetWordBit(0, -1, true), EDisplayError);
}

TEST(AppendWithSeparatorTest, Table) {
  struct Case {
    std::string s, add, want;
  } cases[] = {
      {"a; ", "x", "a; x"},
      {"a", "x", "a; x"},
      {"", "x", "x"},
      {"a;", "x", "a;; x"},  // only the whole separator counts
  };
  for (Case c : cases) {
    AppendWithSeparator(c.s, c.add, "; ");
    EXPECT_EQ(c.s, c.want);
  }
}

TEST(ThreadNameTest, LongNamesAreCutNotRefused) {
  std::string seen;
  std::thread t([&] {
    SetThreadName("Core polling thread");
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof(buf));
    seen = buf;
  });
  t.join();
  EXPECT_EQ(seen, "Core polling th");
}

TEST(ExecutableTest, NameIsTheLastPathPart) {
  std::string path = ExecutablePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  EXPECT_EQ(path.substr(path.rfind('/') + 1), ExecutableName());
}
