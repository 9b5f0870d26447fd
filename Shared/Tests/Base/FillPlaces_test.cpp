#include "FillPlaces.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* text;
  std::initializer_list<std::string_view> values;
  const char* want;
};

TEST(FillPlaces, FillsPlacesInOrderAndLeavesTheRestAsWritten) {
  const Case cases[] = {
      {"Failed to connect \"%s\"", {"North gate"}, "Failed to connect \"North gate\""},
      {"failed on line %d: %s", {"12", "boom"}, "failed on line 12: boom"},
      // A value that holds a place is not filled again.
      {"Exception (%s) while handling \"%s\": %s", {"%s", "Poll", "x%dy"}, "Exception (%s) while handling \"Poll\": x%dy"},
      // Places beyond the values stay; values beyond the places are ignored.
      {"%s and %s", {"one"}, "one and %s"},
      {"no places", {"unused"}, "no places"},
      // Anything else with a percent sign is text.
      {"100% %x %", {"v"}, "100% %x %"},
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FillPlaces(c.text, c.values), c.want) << c.text;
  }
}

TEST(FillPlaces, LongValuesAreNotCut) {
  std::string name(5000, 'n');
  EXPECT_EQ(FillPlaces("Disconnected \"%s\"", {name}), "Disconnected \"" + name + "\"");
}

}  // namespace
