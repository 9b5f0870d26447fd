#include "Variant.h"

#include <gtest/gtest.h>

TEST(VariantTest, EqualityDecidesByKindAndValue) {
  struct Case {
    Variant a, b;
    bool equal;
  } cases[] = {
      {Variant(), Variant(), true},
      {Variant::Null(), Variant::Null(), true},
      {Variant::Null(), Variant(), false},
      {Variant::Null(), Variant(0), false},
      {Variant(5), Variant::Word(5), true},
      {Variant(5), Variant(5.0), true},
      {Variant(5), Variant(6), false},
      {Variant("a"), Variant("a"), true},
      {Variant("a"), Variant("A"), false},
      {Variant("5"), Variant(5), false},
      {Variant(true), Variant(true), true},
      {Variant(true), Variant(-1), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.a == c.b, c.equal) << Variant::TypeName(c.a.Type()) << " vs " << Variant::TypeName(c.b.Type());
}

TEST(VariantTest, ConversionsFollowTheRunTimeLibrary) {
  EXPECT_EQ(Variant("42").AsInteger(), 42);
  EXPECT_EQ(Variant(" 7 ").AsInteger(), 7);
  EXPECT_EQ(Variant(true).AsInteger(), -1);
  EXPECT_EQ(Variant::Null().AsInteger(), 0);
  EXPECT_EQ(Variant(2.5).AsInteger(), 2);  // halves to even
  EXPECT_EQ(Variant(1.5).AsString(), "1.5");
  EXPECT_EQ(Variant(false).AsString(), "False");
  EXPECT_DOUBLE_EQ(Variant("0.25").AsDouble(), 0.25);
  EXPECT_TRUE(Variant("TRUE").AsBoolean());
  EXPECT_THROW(Variant("abc").AsInteger(), EVariantError);
  EXPECT_THROW(Variant(int64_t{1} << 40).AsInteger(), EVariantError);
  try {
    Variant("x").AsDouble();
    FAIL();
  } catch (const EVariantError& e) {
    EXPECT_STREQ(e.what(), "Could not convert variant of type (String) into type (Double)");
  }
}
