// The stand-in's reading of "ClientsUpdate": a Variant value (Null), then the
// update as a sized block whose first byte is the kind. Inputs are written
// out byte by byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ClientsUpdate.h"
#include "Hex.h"

namespace {

std::string Decode(const std::string& hex) {
  std::vector<uint8_t> bytes = FromHex(hex);
  try {
    return DecodeClientsUpdate(bytes.data(), bytes.size());
  } catch (const EClientsUpdateError& e) {
    return std::string("error: ") + e.what();
  }
}

// Value Null, then the block with its size.
std::string Framed(const std::string& block) {
  size_t n = FromHex(block).size();
  char size[9];
  std::snprintf(size, sizeof size, "%02X%02X%02X%02X", static_cast<unsigned>(n & 0xFF),
                static_cast<unsigned>((n >> 8) & 0xFF), static_cast<unsigned>((n >> 16) & 0xFF),
                static_cast<unsigned>(n >> 24));
  return std::string("0100") + size + block;
}

// kind 1: serial 3, user 41, "Ann", department 900 (Integer), "ann",
// "10.0.0.5", "E7", state 4, "Fire".
const std::string kLogin =
    "01" "03000000" "2900000000000000" "03000000" "416E6E" "0300" "84030000" "03000000" "616E6E"
    "08000000" "31302E302E302E35" "02000000" "4537" "04" "04000000" "46697265";

}  // namespace

TEST(ClientsUpdate, EveryKindReadsAsFramed) {
  struct Case {
    const char* name;
    std::string hex;
    const char* text;
  } cases[] = {
      {"login", Framed(kLogin),
       "login serial=3 user=41 name=\"Ann\" department=900 user_name=\"ann\" address=\"10.0.0.5\" id=\"E7\" state=4 "
       "alarm=\"Fire\""},
      {"login without department, texts of length -1",
       Framed("01" "03000000" "2900000000000000" "FFFFFFFF" "0100" "00000000" "00000000" "00000000" "02"
              "FFFFFFFF"),
       "login serial=3 user=41 name=\"\" department=Null user_name=\"\" address=\"\" id=\"\" state=2 alarm=\"\""},
      {"logout", Framed("03" "07000000"), "logout serial=7"},
      {"connection alarm accepted", Framed("0A" "07000000"), "accepted serial=7"},
      {"global alarm accepted", Framed("0B"), "global-accepted"},
      {"connection alarm", Framed("0C" "07000000" "04000000" "48656C70"), "alarm serial=7 caption=\"Help\""},
      {"global alarm", Framed("0D" "05000000" "22412220B0"), "global-alarm caption=\"\\\"A\\\" \\xB0\""},
      {"the value as Empty", "0000" "01000000" "0B", "global-accepted"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.hex), c.text) << c.name;
}

TEST(ClientsUpdate, FramingFaultsAreNamed) {
  struct Case {
    const char* name;
    std::string hex;
    const char* error;
  } cases[] = {
      {"the update without value and size", kLogin, "error: value: unsupported Variant type tag 769 (at byte 0)"},
      {"logout without value and size", "03" "07000000", "error: value: unsupported Variant type tag 1795 (at byte 0)"},
      {"a value that is not Null", "0300" "01000000" "01000000" "0B",
       "error: the value is 1, not Null (at byte 0)"},
      {"a block longer than the event", "0100" "05000000" "0B",
       "error: block size 5 where 1 bytes follow (at byte 2)"},
      {"bytes after the block", "0100" "01000000" "0B00", "error: block size 1 where 2 bytes follow (at byte 2)"},
      {"an empty block", "0100" "00000000", "error: block size 0 where 0 bytes follow (at byte 2)"},
      {"unknown kind", Framed("02"), "error: unknown kind 2 (at byte 6)"},
      {"bytes after the update", Framed("0B" "00"), "error: 1 bytes after the update of kind 11 (at byte 7)"},
      {"a short serial", Framed("03" "0700"), "error: serial: 4 bytes needed, 2 left (at byte 7)"},
      {"a caption longer than the block", Framed("0D" "09000000" "41"),
       "error: caption: 9 bytes needed, 1 left (at byte 11)"},
      {"a bad state", Framed(kLogin.substr(0, kLogin.size() - 18) + "05" "00000000"),
       "error: state 5 is none of 2, 3, 4 (at byte 57)"},
      {"an unsupported department", Framed("01" "03000000" "2900000000000000" "00000000" "0900"),
       "error: department: unsupported Variant type tag 9 (at byte 23)"},
      {"nothing at all", "", "error: value: 2 bytes needed, 0 left (at byte 0)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.hex), c.error) << c.name;
}
