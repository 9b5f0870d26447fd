// The DS2480B driver against the simulated adapter and bus: golden byte
// traces of detect, reset, search and a read of every family, and the
// primitives' edge cases.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "OwGolden.h"
#include "OwHarness.h"

namespace {

using owsim::TSimCounter;
using owsim::TSimDs18b20;
using owsim::TSimDs18s20;
using owsim::TSimDs2438;

std::string RomText(const TOWNet::TRom& rom) { return TOWNet::HexBytes(rom.data(), 8); }

// The outcome lines, then the folded trace.
std::string Record(TSimRig& rig, const std::string& outcome) { return outcome + "\n" + FoldTrace(rig.link.Trace()); }

template <class F>
std::string ExpectMessage(F&& f) {
  try {
    f();
  } catch (const OWException& e) {
    return e.what();
  }
  return "(no exception)";
}

TEST(OWNetGolden, Detect) {
  TSimRig rig;
  bool detected = rig.net.DS2480Detect();
  EXPECT_TRUE(detected);
  EXPECT_TRUE(rig.net.LastResult());
  EXPECT_EQ(rig.net.Speed(), 4);
  EXPECT_EQ(rig.net.Mode(), TOWNet::kModeCommand);
  ExpectGolden("detect", Record(rig, "detected 1"));
}

TEST(OWNetGolden, ResetReplies) {
  struct Case {
    const char* name;
    int devices;
    bool shorted;
    bool vpp;
    bool presence;
  } cases[] = {
      {"reset-presence", 1, false, false, true},
      {"reset-program-voltage", 1, false, true, true},
      {"reset-empty-bus", 0, false, false, false},
      {"reset-shorted", 1, true, false, false},
  };
  for (const auto& c : cases) {
    TSimRig rig;
    for (int i = 0; i < c.devices; ++i) rig.Add<TSimDs18b20>(0x28, 0x100 + i);
    rig.bus.shorted = c.shorted;
    rig.adapter.vpp = c.vpp;
    ASSERT_TRUE(rig.Ready());
    EXPECT_EQ(rig.net.owTouchReset(), c.presence) << c.name;
    if (c.presence) {
      EXPECT_EQ(rig.net.ProgramAvailable(), c.vpp) << c.name;
      EXPECT_EQ(rig.net.ChipBits(), 0x0C) << c.name;
    }
    ExpectGolden(c.name, Record(rig, std::string("presence ") + (c.presence ? "1" : "0")));
  }
}

// Every device on the bus, found once each, in search order.
std::string SearchAll(TSimRig& rig, std::vector<TOWNet::TRom>& found) {
  std::string outcome;
  bool more = rig.net.owFirst(true, false);
  while (more) {
    found.push_back(rig.net.Rom());
    outcome += "found " + RomText(rig.net.Rom()) + " last discrepancy " + std::to_string(rig.net.LastDiscrepancy()) +
               "\n";
    more = rig.net.owNext(true, false);
  }
  return outcome + "done";
}

TEST(OWNetGolden, SearchOneTwoAndEightDevices) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint8_t, uint64_t>> roms;
  } cases[] = {
      {"search-1", {{0x28, 0x0000A1B2C3D4ULL}}},
      // Differing in the serial's lowest bit only, and in the family.
      {"search-2", {{0x28, 0x000000000010ULL}, {0x28, 0x000000000011ULL}}},
      // Discrepancies in the family byte, low and high serial bits.
      {"search-8",
       {{0x28, 0x000000000001ULL},
        {0x28, 0x000000000002ULL},
        {0x28, 0x000000008001ULL},
        {0x28, 0x800000000001ULL},
        {0x10, 0x000000000001ULL},
        {0x22, 0x000000000001ULL},
        {0x26, 0x0000000F0000ULL},
        {0x01, 0x123456789ABCULL}}},
  };
  for (const auto& c : cases) {
    TSimRig rig;
    std::set<std::string> on_bus;
    for (const auto& [family, serial] : c.roms) {
      rig.Add<TSimDs18b20>(family, serial);
      on_bus.insert(RomText(owsim::MakeRom(family, serial)));
    }
    ASSERT_TRUE(rig.Ready());
    std::vector<TOWNet::TRom> found;
    std::string outcome = SearchAll(rig, found);
    std::set<std::string> found_set;
    for (const auto& rom : found) found_set.insert(RomText(rom));
    EXPECT_EQ(found.size(), c.roms.size()) << c.name;
    EXPECT_EQ(found_set, on_bus) << c.name;
    // A new search starts over.
    EXPECT_TRUE(rig.net.owFirst(true, false));
    EXPECT_EQ(RomText(rig.net.Rom()), RomText(found.front()));
    ExpectGolden(c.name, Record(rig, outcome));
  }
}

TEST(OWNet, SearchOnAnEmptyOrShortedBusRaises) {
  TSimRig rig;
  ASSERT_TRUE(rig.Ready());
  EXPECT_EQ(ExpectMessage([&] { rig.net.owFirst(true, false); }), "No devices on net");
  rig.Add<TSimDs18b20>(0x28, 1);
  rig.bus.shorted = true;
  EXPECT_EQ(ExpectMessage([&] { rig.net.owFirst(true, false); }), "No devices on net");
}

TEST(OWNet, AlarmSearchFindsOnlyAlarmedDevices) {
  // No device of the simulator raises an alarm: the search finds nobody,
  // which the accelerator shows as all ones and the ROM CRC refuses.
  TSimRig rig;
  rig.Add<TSimDs18b20>(0x28, 1);
  ASSERT_TRUE(rig.Ready());
  EXPECT_EQ(ExpectMessage([&] { rig.net.owFirst(true, true); }), "CRC error!");
}

TEST(OWNetGolden, ReadEachFamily) {
  {
    TSimRig rig;
    auto& t = rig.Add<TSimDs18b20>(0x28, 0x0000A1B2C3D4ULL);
    t.temperature = 25.0625;
    ASSERT_TRUE(rig.Ready());
    bool parasite = rig.net.ReadPowerSupply(t.Rom());
    double value = 0;
    bool valid = rig.net.owReadTemperature(t.Rom(), true, parasite, value);
    EXPECT_FALSE(parasite);
    EXPECT_TRUE(valid);
    EXPECT_DOUBLE_EQ(value, 25.0625);
    ExpectGolden("read-ds18b20", Record(rig, "parasite 0 valid 1 value " + std::to_string(value)));
  }
  {
    TSimRig rig;
    auto& t = rig.Add<TSimDs18b20>(0x28, 0x0000000000E3ULL);  // an E3 in the ROM
    t.temperature = -10.125;
    t.parasite = true;
    ASSERT_TRUE(rig.Ready());
    bool parasite = rig.net.ReadPowerSupply(t.Rom());
    double value = 0;
    bool valid = rig.net.owReadTemperature(t.Rom(), true, parasite, value);
    EXPECT_TRUE(parasite);
    EXPECT_TRUE(valid);
    EXPECT_DOUBLE_EQ(value, -10.125);
    EXPECT_EQ(rig.net.Level(), TOWNet::kLevelNormal);
    ExpectGolden("read-ds18b20-parasite", Record(rig, "parasite 1 valid 1 value " + std::to_string(value)));
  }
  {
    TSimRig rig;
    auto& t = rig.Add<TSimDs18b20>(0x22, 0x000000001822ULL);
    t.temperature = -55;
    ASSERT_TRUE(rig.Ready());
    double value = 0;
    EXPECT_TRUE(rig.net.owReadTemperature(t.Rom(), true, false, value));
    EXPECT_DOUBLE_EQ(value, -55.0);
    ExpectGolden("read-ds1822", Record(rig, "valid 1 value " + std::to_string(value)));
  }
  {
    TSimRig rig;
    auto& t = rig.Add<TSimDs18s20>(0x10, 0x000000001820ULL);
    t.temperature = -0.5;
    ASSERT_TRUE(rig.Ready());
    double value = 0;
    bool parasite = rig.net.ReadPowerSupply(t.Rom());
    EXPECT_TRUE(rig.net.owReadTemperature(t.Rom(), true, parasite, value));
    EXPECT_DOUBLE_EQ(value, -0.5);
    ExpectGolden("read-ds18s20", Record(rig, "valid 1 value " + std::to_string(value)));
  }
  {
    TSimRig rig;
    auto& h = rig.Add<TSimDs2438>(0x26, 0x000000002438ULL);
    h.temperature = 21.5;
    h.humidity = 45.0;
    ASSERT_TRUE(rig.Ready());
    double humidity = 0;
    EXPECT_TRUE(rig.net.owReadHumidity(h.Rom(), humidity));
    EXPECT_NEAR(humidity, 45.0, 0.5);  // 10 mV steps of the A/D
    ExpectGolden("read-ds2438-humidity", Record(rig, "humidity " + std::to_string(humidity)));
  }
  {
    TSimRig rig;
    auto& c = rig.Add<TSimCounter>(0x01, 0x00000000C0DEULL);
    c.first = 1234;
    c.second = 70000;
    ASSERT_TRUE(rig.Ready());
    int64_t first = 0;
    int64_t second = 0;
    EXPECT_TRUE(rig.net.owReadCounter(c.Rom(), true, first, second));
    EXPECT_EQ(first, 1234);
    EXPECT_EQ(second, 70000);
    EXPECT_EQ(c.first, 0u);  // reset after the read
    ExpectGolden("read-counter", Record(rig, "first " + std::to_string(first) + " second " + std::to_string(second)));
  }
}

TEST(OWNet, Ds2438TemperatureIsTheCurrentConversion) {
  // The page is recalled after Convert T: a changed temperature shows in the
  // first reading after the change, not one later.
  TSimRig rig;
  auto& h = rig.Add<TSimDs2438>(0x26, 1);
  ASSERT_TRUE(rig.Ready());
  rig.net.SetRom(h.Rom());
  for (double t : {20.0, 30.5, -5.25}) {
    h.temperature = t;
    double value = 0;
    ASSERT_TRUE(rig.net.Get_Temperature(value));
    EXPECT_DOUBLE_EQ(value, t);
  }
}

TEST(OWNet, Ds2438VoltagesFollowTheSelectedInput) {
  TSimRig rig;
  auto& h = rig.Add<TSimDs2438>(0x26, 1);
  h.vdd = 4.87;
  h.humidity = 60;
  ASSERT_TRUE(rig.Ready());
  rig.net.SetRom(h.Rom());
  double volts = 0;
  ASSERT_TRUE(rig.net.Volt_Reading(true, volts));
  EXPECT_DOUBLE_EQ(volts, 4.87);
  ASSERT_TRUE(rig.net.Volt_Reading(false, volts));
  EXPECT_NEAR(volts, h.SensorVolts(), 0.005);
  EXPECT_EQ(h.Page0()[0] & 0x08, 0);  // A/D input selected and stored
}

TEST(OWNet, Ds18s20PowerOnValueIsReadOnceMoreThenInvalid) {
  TSimRig rig;
  auto& t = rig.Add<TSimDs18s20>(0x10, 1);
  t.stuck_power_on = true;
  ASSERT_TRUE(rig.Ready());
  double value = 0;
  EXPECT_FALSE(rig.net.owReadTemperature(t.Rom(), true, false, value));
  EXPECT_DOUBLE_EQ(value, 85.0);
  EXPECT_EQ(t.Conversions(), 2);  // read, read once more, then taken as invalid
}

TEST(OWNet, Ds18s20FractionsAroundZero) {
  for (double celsius : {25.0, 0.5, -0.5, -10.5, -25.0, 24.75, -0.0625}) {
    TSimRig rig;
    auto& t = rig.Add<TSimDs18s20>(0x10, 1);
    t.temperature = celsius;
    ASSERT_TRUE(rig.Ready());
    double value = 0;
    EXPECT_TRUE(rig.net.owReadTemperature(t.Rom(), true, false, value)) << celsius;
    EXPECT_DOUBLE_EQ(value, celsius);
  }
}

TEST(OWNet, BlockLimitEscapingAndLevels) {
  TSimRig rig;
  rig.Add<TSimDs18b20>(0x28, 1);
  ASSERT_TRUE(rig.Ready());
  uint8_t big[161] = {};
  EXPECT_EQ(ExpectMessage([&] { rig.net.owBlock(true, big, 161); }), "Block size too big");
  EXPECT_EQ(rig.link.Trace(), "");  // nothing went out, not even the reset
  uint8_t block[3] = {0xE3, 0x01, 0xE3};
  rig.net.owBlock(false, block, 3);
  EXPECT_EQ(rig.net.owTouchByte(0xE3), 0xE3);
  EXPECT_EQ(rig.net.owLevel(TOWNet::kLevelStrongPullup), TOWNet::kLevelStrongPullup);
  EXPECT_TRUE(rig.adapter.PulseActive());
  EXPECT_EQ(rig.net.owLevel(TOWNet::kLevelProgram), TOWNet::kLevelStrongPullup);  // no 12 V
  EXPECT_EQ(rig.net.owLevel(TOWNet::kLevelNormal), TOWNet::kLevelNormal);
  EXPECT_FALSE(rig.adapter.PulseActive());
  EXPECT_EQ(ExpectMessage([&] { rig.net.owLevel(3); }), "invalid level!");
  EXPECT_EQ(rig.link.Trace(),
            "> E1 E3 E3 01 E3 E3\n< E3 01 E3\n"  // each E3 doubled in data mode
            "> E3 E3\n< E3\n"
            "> E3 3F ED\n< 3E\n"
            "> F1 ED F1\n< EC EC\n");
}

TEST(OWNet, ReadPowerSupplyRefusesOtherFamilies) {
  TSimRig rig;
  ASSERT_TRUE(rig.Ready());
  EXPECT_EQ(ExpectMessage([&] { rig.net.ReadPowerSupply(owsim::MakeRom(0x26, 1)); }),
            "Unknown family 38 for ReadPowerSupply");
}

TEST(OWNet, ReadComNeedsRoomForTheReply) {
  TOWNet net;
  uint8_t buffer[2];
  EXPECT_THROW(net.ReadCOM(buffer, 2, 3), EBugCheckError);
}

}  // namespace
