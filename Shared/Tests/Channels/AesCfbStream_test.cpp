#include "AesCfbStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChannelErrors.h"

namespace {

std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return bytes;
}

const char kIv[] = "000102030405060708090a0b0c0d0e0f";
const char kPlain[] =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";

// NIST SP 800-38A, F.3.13 to F.3.18: CFB128 with AES-128, -192 and -256.
struct Vector {
  const char* name;
  const char* key;
  const char* cipher;
};
const Vector kVectors[] = {
    {"AES-128", "2b7e151628aed2a6abf7158809cf4f3c",
     "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"
     "26751f67a3cbb140b1808cf187a4f4dfc04b05357c5d1c0eeac4c66f9ff7f2e6"},
    {"AES-192", "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
     "cdc80d6fddf18cab34c25909c99a417467ce7f7f81173621961a2b70171d3d7a"
     "2e1e8a1dd59b88b1c8e60fed1efac4c9c05f9f9ca9834fa042ae8fba584b09ff"},
    {"AES-256", "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "dc7e84bfda79164b7ecd8486985d386039ffed143b28b1c832113c6331e5407b"
     "df10132415e54b92a13ed0a8267ae2f975a385741ab9cef82031623d55b1e471"},
};

// Runs Input through a stream in pieces of the given sizes (the last repeats).
std::vector<uint8_t> RunStream(const Vector& v, bool encrypt, const std::vector<uint8_t>& input,
                         const std::vector<size_t>& pieces) {
  std::vector<uint8_t> key = Hex(v.key), iv = Hex(kIv), out(input.size());
  TAesCfbStream stream;
  stream.Start(key.data(), key.size(), iv.data(), encrypt);
  size_t done = 0;
  for (size_t i = 0; done < input.size(); i = std::min(i + 1, pieces.size() - 1)) {
    size_t n = std::min(pieces[i], input.size() - done);
    stream.Process(input.data() + done, out.data() + done, n);
    done += n;
  }
  return out;
}

TEST(AesCfbStream, NistVectorsInAnySplit) {
  const std::vector<std::vector<size_t>> splits = {
      {64}, {1}, {16}, {15, 17}, {3, 13, 16, 1, 31}, {17}, {0, 5},
  };
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(v.name);
    for (const auto& split : splits) {
      SCOPED_TRACE(::testing::PrintToString(split));
      EXPECT_EQ(RunStream(v, true, Hex(kPlain), split), Hex(v.cipher));
      EXPECT_EQ(RunStream(v, false, Hex(v.cipher), split), Hex(kPlain));
    }
  }
}

TEST(AesCfbStream, InPlaceAndBurn) {
  std::vector<uint8_t> key = Hex(kVectors[0].key), iv = Hex(kIv), data = Hex(kPlain);
  TAesCfbStream stream;
  EXPECT_FALSE(stream.Active());
  stream.Start(key.data(), key.size(), iv.data(), true);
  stream.Process(data.data(), data.data(), data.size());
  EXPECT_EQ(data, Hex(kVectors[0].cipher));
  stream.Burn();
  EXPECT_FALSE(stream.Active());
  EXPECT_THROW(stream.Process(data.data(), data.data(), 1), EChannelError);
  EXPECT_THROW(stream.Start(key.data(), 15, iv.data(), true), EChannelError);
}

}  // namespace
