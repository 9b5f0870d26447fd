// The CRC-8 and the decode table of each family, from the datasheets' own
// examples.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "OWNet.h"
#include "OwCrc.h"
#include "OwDecode.h"

namespace {

// A 9-byte scratchpad: eight bytes and their CRC.
std::vector<uint8_t> Pad(std::vector<uint8_t> eight) {
  eight.push_back(OwCrc8(eight.data(), 8));
  return eight;
}

TEST(OwCrc8, DatasheetExamplesAndRunningValue) {
  // The ROM of the 1-Wire CRC application note: family 02, serial 1C B8 01.
  const uint8_t rom[8] = {0x02, 0x1C, 0xB8, 0x01, 0x00, 0x00, 0x00, 0xA2};
  EXPECT_EQ(OwCrc8(rom, 7), 0xA2);
  EXPECT_EQ(OwCrc8(rom, 8), 0x00);  // a block ending in its CRC gives 0
  TOwCrc8 a;
  TOwCrc8 b;
  for (uint8_t byte : rom) {
    a.Do(byte);
    b.Do(static_cast<uint8_t>(byte ^ 1));  // a second check never disturbs the first
  }
  EXPECT_EQ(a.Value(), 0);
  EXPECT_NE(b.Value(), 0);
  // Zeros pass the CRC: the reason an all-zero scratchpad needs its own test.
  const uint8_t zeros[9] = {};
  EXPECT_EQ(OwCrc8(zeros, 9), 0);
}

TEST(OwCrc8, CheckCrcCountZeroNeverMatchesAndRaisesOnRequest) {
  TOWNet net;
  const uint8_t rom[8] = {0x02, 0x1C, 0xB8, 0x01, 0x00, 0x00, 0x00, 0xA2};
  EXPECT_TRUE(net.CheckCRC(rom, 0, 8, false, 0));
  EXPECT_TRUE(net.CheckCRC(rom, 0, 7, false, 0xA2));
  EXPECT_FALSE(net.CheckCRC(rom, 0, 0, false, 0));
  EXPECT_TRUE(net.CheckCRC(rom, 0, 0, false, 255));
  EXPECT_FALSE(net.CheckCRC(rom, 1, 7, false, 0));
  try {
    net.CheckCRC(rom, 1, 7, true, 0);
    FAIL() << "no exception";
  } catch (const OWException& e) {
    EXPECT_STREQ(e.what(), "CRC error!");
  }
  EXPECT_EQ(TOWNet::HexBytes(rom, 3), "02 1C B8");
}

struct TempCase {
  uint8_t lsb, msb;
  double celsius;
  bool valid;
};

TEST(OwDecode, Ds18b20TableFromDatasheet) {
  const TempCase cases[] = {
      {0xD0, 0x07, 125.0, true},    {0x91, 0x01, 25.0625, true}, {0xA2, 0x00, 10.125, true},
      {0x08, 0x00, 0.5, true},      {0x00, 0x00, 0.0, true},     {0xF8, 0xFF, -0.5, true},
      {0x5E, 0xFF, -10.125, true},  {0x6F, 0xFE, -25.0625, true}, {0x90, 0xFC, -55.0, true},
      {0x50, 0x05, 85.0, false},  // the power-on value
  };
  for (const auto& c : cases) {
    auto s = Pad({c.lsb, c.msb, 0x4B, 0x46, 0x7F, 0xFF, 0x0C, 0x10});
    ow::TOwReading r = ow::DecodeDs18b20(s.data());
    EXPECT_DOUBLE_EQ(r.value, c.celsius) << std::hex << int(c.msb) << int(c.lsb);
    EXPECT_EQ(r.valid, c.valid) << c.celsius;
  }
  for (uint8_t family : {0x22, 0x28, 0x41, 0x42}) EXPECT_TRUE(ow::IsDs18b20Kind(family));
  EXPECT_FALSE(ow::IsDs18b20Kind(0x10));
}

struct S20Case {
  uint8_t lsb, msb, remain;
  double celsius;
  bool valid;
};

TEST(OwDecode, Ds18s20TableDecodesBelowZeroAsTwosComplement) {
  // T = (reading >> 1) - 0.25 + (COUNT_PER_C - COUNT_REMAIN) / COUNT_PER_C.
  const S20Case cases[] = {
      {0x01, 0x00, 0x04, 0.5, true},    // +0.5: 0001h
      {0xFF, 0xFF, 0x04, -0.5, true},   // -0.5: FFFFh (read +0.5 by the unsigned formula)
      {0xEB, 0xFF, 0x04, -10.5, true},  // -10.5: FFEBh
      {0xCE, 0xFF, 0x0C, -25.0, true},  // -25: FFCEh
      {0x92, 0xFF, 0x0C, -55.0, true},  // -55: FF92h
      {0x32, 0x00, 0x0C, 25.0, true},   // 25 - 0.25 + 0.25
      {0x00, 0x00, 0x0C, 0.0, true},
      {0xAA, 0x00, 0x0C, 85.0, false},  // +85: the power-on value
  };
  for (const auto& c : cases) {
    auto s = Pad({c.lsb, c.msb, 0x4B, 0x46, 0xFF, 0xFF, c.remain, 0x10});
    ow::TOwReading r = ow::DecodeDs18s20(s.data());
    EXPECT_DOUBLE_EQ(r.value, c.celsius) << std::hex << int(c.msb) << int(c.lsb);
    EXPECT_EQ(r.valid, c.valid) << c.celsius;
  }
  auto power_on = Pad({0xAA, 0x00, 0x4B, 0x46, 0xFF, 0xFF, 0x0C, 0x10});
  EXPECT_TRUE(ow::Ds18s20PowerOn(power_on.data()));
  auto glitch = Pad({0x32, 0x00, 0x4B, 0x46, 0xFF, 0xFF, 0x0F, 0x10});
  EXPECT_TRUE(ow::Ds18s20CountGlitch(glitch.data()));
  // No COUNT_PER_C: no reading, and no division by zero.
  auto no_count = Pad({0x32, 0x00, 0x4B, 0x46, 0xFF, 0xFF, 0x00, 0x00});
  EXPECT_FALSE(ow::DecodeDs18s20(no_count.data()).valid);
}

TEST(OwDecode, Ds2438TemperatureVoltageHumidity) {
  struct {
    uint8_t lsb, msb;
    double celsius;
  } temps[] = {{0x00, 0x7D, 125.0}, {0x00, 0x19, 25.0}, {0x20, 0x0A, 10.125},
               {0x00, 0x00, 0.0},   {0xC0, 0xF5, -10.25}, {0x00, 0xC9, -55.0}};
  for (const auto& t : temps) {
    uint8_t page[9] = {0x09, t.lsb, t.msb};
    EXPECT_DOUBLE_EQ(ow::DecodeDs2438Temperature(page), t.celsius) << t.celsius;
  }
  struct {
    uint8_t lsb, msb;
    double volts;
  } volts[] = {{0xF4, 0x01, 5.00}, {0x39, 0x01, 3.13}, {0x00, 0x00, 0.0}, {0xFF, 0x03, 10.23}};
  for (const auto& v : volts) {
    uint8_t page[9] = {0x09, 0, 0, v.lsb, v.msb};
    EXPECT_DOUBLE_EQ(ow::DecodeDs2438Voltage(page), v.volts) << v.volts;
  }
  // A humidity sensor at 5 V: 0.16 V/V at 0 %, 6.2 mV/V per %, compensated
  // by 1.0546 - 0.00216 T.
  EXPECT_NEAR(ow::HumidityFromVoltages(0.80, 5.0, 25.0), 0.0, 1e-9);  // 0.16 V/V: 0 %
  EXPECT_NEAR(ow::HumidityFromVoltages(2.35, 5.0, 25.0), (0.47 - 0.16) * 161.29 / 1.0006, 1e-9);
  EXPECT_NEAR(ow::HumidityFromVoltages(2.35, 5.0, 25.0), 49.97, 0.01);
  EXPECT_EQ(ow::HumidityFromVoltages(0.50, 5.0, 25.0), 0.0);     // below the sensor's 0 %
  EXPECT_EQ(ow::HumidityFromVoltages(4.90, 5.0, 25.0), 100.0);   // above 100 %
  EXPECT_EQ(ow::HumidityFromVoltages(0.0, 0.0, 25.0), 0.0);      // not a number
}

TEST(OwDecode, CounterReplyText) {
  const uint8_t good[12] = {0x02, 'C', '=', 0x39, 0x30, 0x00, 0x00, ',', 0x01, 0x00, 0x00, 0x80};
  int64_t first = -1;
  int64_t second = -1;
  ASSERT_TRUE(ow::DecodeCounterReply(good, first, second));
  EXPECT_EQ(first, 12345);
  EXPECT_EQ(second, 0x80000001LL);  // unsigned 32 bits
  for (int marker : {1, 2, 7}) {
    uint8_t bad[12];
    std::copy(good, good + 12, bad);
    bad[marker] = 0xFF;
    first = second = -1;
    EXPECT_FALSE(ow::DecodeCounterReply(bad, first, second)) << marker;
    EXPECT_EQ(first, -1);
  }
}

TEST(OwDecode, NoReplyScratchpads) {
  const uint8_t zeros[9] = {};
  uint8_t ones[9];
  std::fill(ones, ones + 9, 0xFF);
  const uint8_t live[9] = {0x91, 0x01, 0x4B, 0x46, 0x7F, 0xFF, 0x0C, 0x10, 0x00};
  EXPECT_TRUE(ow::IsNoReply(zeros, 9));
  EXPECT_TRUE(ow::IsNoReply(ones, 9));
  EXPECT_FALSE(ow::IsNoReply(live, 9));
}

}  // namespace
