/*
 * Checks integer scaling and the rounding helpers against tabled results.
 */
#include "VektMath.h"

#include <gtest/gtest.h>

// 5*1/2 = 2.5 rounds to 3 and -2.5 to -3; a zero divisor and a quotient beyond 32 bits both give
// -1.
TEST(VektMathTest, MulDivRoundsHalvesAwayFromZero) {
  struct Case { int32_t a, b, c, want; } cases[] = {
      {5, 1, 2, 3},   {-5, 1, 2, -3}, {5, -1, 2, -3}, {-5, -1, 2, 3},
      {7, 1, 3, 2},   {8, 1, 3, 3},   {1000, 150, 100000, 2}, {1499, 100, 100000, 1},
      {1500, 100, 100000, 2}, {1, 1, 0, -1},
      {2147483647, 2, 1, -1}, {-2147483647 - 1, 1, 1, -2147483647 - 1},
      {2147483647, 2147483647, 2147483647, 2147483647},
  };
  for (const Case& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.want) << c.a << "*" << c.b << "/" << c.c;
}

// Halves go to the even neighbour, 2.5 to 2 and 3.5 to 4; Div truncates toward zero.
TEST(VektMathTest, RoundHalvesToEvenAndDivTruncates) {
  EXPECT_EQ(RoundEven(2.5), 2);
  EXPECT_EQ(RoundEven(3.5), 4);
  EXPECT_EQ(RoundEven(-2.5), -2);
  EXPECT_EQ(RoundEven(2.5000001), 3);
  EXPECT_EQ(TruncTowardZero(-2.9L), -2);
  EXPECT_EQ(TruncTowardZero(2.9L), 2);
  EXPECT_EQ(Div(-7, 2), -3);
  EXPECT_EQ(Div(7, -2), -3);
}
