// Every fault the simulator injects ends in a clear error or an invalid
// reading, within the driver's own time-outs, and the driver recovers once
// the fault is gone. Time is the simulated clock, so a bound that would take
// seconds on a real line is checked without waiting for it.

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "OwCrc.h"
#include "OwHarness.h"

namespace {

using owsim::TSimDs18b20;
using owsim::TSimDs18s20;
using owsim::TSimDs2438;

// Runs F and returns the exception text, or "" when it returned.
template <class F>
std::string Raised(F&& f) {
  try {
    f();
  } catch (const OWException& e) {
    return e.what();
  }
  return "";
}

// Simulated milliseconds an operation took.
template <class F>
uint64_t ElapsedMs(TSimRig& rig, F&& f) {
  uint64_t start = rig.link.Clock().now_us;
  f();
  return (rig.link.Clock().now_us - start) / 1000;
}

struct DeviceFault {
  const char* name;
  std::function<void(TSimRig&, owsim::TSimDevice&)> inject;
  bool parasite;
  bool convert;
  // The driver's bound: three attempts with their pauses, or the 2 s busy wait.
  uint64_t bound_ms;
};

TEST(OwFaults, TemperatureReadsEndInvalidWithinTheirBound) {
  const DeviceFault faults[] = {
      {"no presence", [](TSimRig&, owsim::TSimDevice& d) { d.dead = true; }, false, true, 4000},
      {"bad CRC", [](TSimRig&, owsim::TSimDevice& d) { static_cast<TSimDs18b20&>(d).bad_crc = true; }, false, true,
       6000},
      {"power-on scratchpad",
       [](TSimRig&, owsim::TSimDevice& d) { static_cast<TSimDs18b20&>(d).stuck_power_on = true; }, false, true,
       2000},
      {"never finishes converting",
       [](TSimRig&, owsim::TSimDevice& d) { static_cast<TSimDs18b20&>(d).never_finishes = true; }, false, true,
       2100},
      {"never finishes, parasite",
       [](TSimRig&, owsim::TSimDevice& d) { static_cast<TSimDs18b20&>(d).never_finishes = true; }, true, true,
       6000},
      {"holds the line low while converting",
       [](TSimRig&, owsim::TSimDevice& d) { d.hold_low_when_selected = true; }, false, true, 2100},
      // An all-zero scratchpad passes the CRC; it must not read as 0.0 °C.
      {"holds the line low while read",
       [](TSimRig&, owsim::TSimDevice& d) { d.hold_low_when_selected = true; }, false, false, 2000},
      {"shorted bus", [](TSimRig& rig, owsim::TSimDevice&) { rig.bus.shorted = true; }, false, true, 2000},
      {"parasite device read without the pull-up",
       [](TSimRig&, owsim::TSimDevice& d) { static_cast<TSimDs18b20&>(d).parasite = true; }, false, true, 3000},
  };
  for (const auto& f : faults) {
    TSimRig rig;
    auto& t = rig.Add<TSimDs18b20>(0x28, 7);
    ASSERT_TRUE(rig.Ready());
    f.inject(rig, t);
    t.parasite = t.parasite || f.parasite;
    double value = -1;
    bool valid = true;
    uint64_t ms = ElapsedMs(rig, [&] { valid = rig.net.owReadTemperature(t.Rom(), f.convert, f.parasite, value); });
    EXPECT_FALSE(valid) << f.name;
    EXPECT_LE(ms, f.bound_ms) << f.name;
  }
}

TEST(OwFaults, AllZeroScratchpadIsNoReplyForEveryFamily) {
  for (uint8_t family : {0x10, 0x22, 0x26, 0x28}) {
    TSimRig rig;
    owsim::TSimDevice* d = nullptr;
    if (family == 0x26) d = &rig.Add<TSimDs2438>(family, 1);
    else if (family == 0x10) d = &rig.Add<TSimDs18s20>(family, 1);
    else d = &rig.Add<TSimDs18b20>(family, 1);
    ASSERT_TRUE(rig.Ready());
    d->hold_low_when_selected = true;
    double value = 0;
    EXPECT_FALSE(rig.net.owReadTemperature(d->Rom(), false, false, value)) << int(family);
    EXPECT_NE(rig.link.Trace().find("> BE"), std::string::npos) << "the scratchpad was never read";
  }
}

TEST(OwFaults, Ds2438FaultsEndTheHumidityReadInvalid) {
  struct Case {
    const char* name;
    std::function<void(TSimDs2438&)> inject;
  } cases[] = {
      {"never finishes", [](TSimDs2438& h) { h.never_finishes = true; }},
      {"bad CRC", [](TSimDs2438& h) { h.bad_crc = true; }},
      {"holds the line low", [](TSimDs2438& h) { h.hold_low_when_selected = true; }},
      {"no supply", [](TSimDs2438& h) { h.vdd = 0; }},
  };
  for (const auto& c : cases) {
    TSimRig rig;
    auto& h = rig.Add<TSimDs2438>(0x26, 3);
    ASSERT_TRUE(rig.Ready());
    c.inject(h);
    double humidity = -1;
    bool ok = true;
    std::string error;
    uint64_t ms = ElapsedMs(rig, [&] { error = Raised([&] { ok = rig.net.owReadHumidity(h.Rom(), humidity); }); });
    EXPECT_TRUE(!ok || !error.empty()) << c.name;
    EXPECT_LE(ms, 3 * (3 * 2000 + 1000) + 1000) << c.name;
  }
  // A dead DS2438 is a clear error.
  TSimRig rig;
  auto& h = rig.Add<TSimDs2438>(0x26, 3);
  h.dead = true;
  ASSERT_TRUE(rig.Ready());
  double humidity = 0;
  EXPECT_EQ(Raised([&] { rig.net.owReadHumidity(h.Rom(), humidity); }), "Failed to access node");
}

TEST(OwFaults, CounterGarbledReplyIsBad) {
  TSimRig rig;
  auto& c = rig.Add<owsim::TSimCounter>(0x01, 5);
  c.first = 9;
  c.garbled = true;
  ASSERT_TRUE(rig.Ready());
  int64_t first = 0;
  int64_t second = 0;
  EXPECT_FALSE(rig.net.owReadCounter(c.Rom(), true, first, second));
  EXPECT_EQ(first, -1);
  EXPECT_EQ(second, -1);
  EXPECT_EQ(c.first, 9u);  // not reset after a bad reply
}

TEST(OwFaults, LostAndLateBytesFailTheTransferAndTheNextPassRecovers) {
  struct Case {
    const char* name;
    std::function<void(owsim::TSimLink&)> inject;
  } cases[] = {
      {"one reply byte lost", [](owsim::TSimLink& l) { l.lose_replies = 1; }},
      {"a whole reply lost", [](owsim::TSimLink& l) { l.lose_replies = 9; }},
      {"reply late", [](owsim::TSimLink& l) { l.late_next = true; }},
      {"write fails", [](owsim::TSimLink& l) { l.write_fails = true; }},
  };
  for (const auto& c : cases) {
    TSimRig rig;
    auto& t = rig.Add<TSimDs18b20>(0x28, 9);
    t.temperature = 21.5;
    ASSERT_TRUE(rig.Ready());
    ASSERT_TRUE(rig.net.owTouchReset());
    c.inject(rig.link);
    uint8_t match[9] = {0x55};
    std::copy(t.Rom().begin(), t.Rom().end(), match + 1);
    EXPECT_EQ(Raised([&] { rig.net.owBlock(false, match, 9); }), "owBlock failed") << c.name;
    EXPECT_FALSE(rig.net.LastResult()) << c.name;
    rig.link.write_fails = false;
    // What the polling loop does after a failed transfer: detect again, read.
    ASSERT_TRUE(rig.net.DS2480Detect()) << c.name << "\n" << rig.link.Trace();
    double value = 0;
    EXPECT_TRUE(rig.net.owReadTemperature(t.Rom(), true, false, value)) << c.name;
    EXPECT_DOUBLE_EQ(value, 21.5) << c.name;
  }
}

TEST(OwFaults, ByteTransferFailureRaises) {
  TSimRig rig;
  rig.Add<TSimDs18b20>(0x28, 9);
  ASSERT_TRUE(rig.Ready());
  rig.link.lose_replies = 1;
  EXPECT_EQ(Raised([&] { rig.net.owTouchByte(0xCC); }), "owTouchByte failed");
  rig.link.write_fails = true;
  EXPECT_FALSE(rig.net.owTouchReset());
  EXPECT_FALSE(rig.net.LastResult());
}

TEST(OwFaults, SilentAdapterIsNotDetected) {
  TSimRig rig;
  rig.adapter.silent = true;
  EXPECT_FALSE(rig.net.DS2480Detect());
  EXPECT_FALSE(rig.net.LastResult());
}

// The states an interrupted transfer can leave the adapter in.
struct AdapterState {
  const char* name;
  std::function<void(TSimRig&)> leave;
};

const AdapterState kLeftStates[] = {
    {"command mode", [](TSimRig&) {}},
    {"data mode", [](TSimRig& r) { r.adapter.LeaveInDataMode(false); }},
    {"data mode after a lone E3", [](TSimRig& r) { r.adapter.LeaveInDataMode(true); }},
    {"search accelerator on",
     [](TSimRig& r) {
       std::string out;
       for (uint8_t b : {0xB5, 0xE1}) r.adapter.Feed(b, out);
     }},
    {"strong pull-up running",
     [](TSimRig& r) {
       std::string out;
       for (uint8_t b : {0x3F, 0xED}) r.adapter.Feed(b, out);
     }},
};

TEST(OwFaults, DetectRecoversTheAdapterFromAnyStateWithOrWithoutABreak) {
  for (bool break_reaches : {true, false}) {
    for (const auto& s : kLeftStates) {
      TSimRig rig;
      auto& t = rig.Add<TSimDs18b20>(0x28, 4);
      t.temperature = 19.0;
      rig.link.break_reaches = break_reaches;
      ASSERT_TRUE(rig.Ready());
      // The driver last left a pull-up on; then the line was interrupted.
      ASSERT_TRUE(rig.net.owAccess(t.Rom()));
      ASSERT_TRUE(rig.net.owWriteBytePower(0x44));
      s.leave(rig);
      std::string why = std::string(s.name) + (break_reaches ? " (break)" : " (no break)");
      EXPECT_TRUE(rig.net.DS2480Detect()) << why << "\n" << rig.link.Trace();
      EXPECT_EQ(rig.net.Level(), TOWNet::kLevelNormal) << why;
      EXPECT_FALSE(rig.adapter.InDataMode()) << why;
      EXPECT_FALSE(rig.adapter.AcceleratorOn()) << why;
      rig.link.ClearTrace();
      // No stale pulse level: the reset goes out alone, with no stop-pulse
      // exchange waiting for replies that never come.
      EXPECT_TRUE(rig.net.owTouchReset()) << why;
      EXPECT_EQ(rig.link.Trace(), "> C5\n< CD\n") << why;
      double value = 0;
      EXPECT_TRUE(rig.net.owReadTemperature(t.Rom(), true, false, value)) << why;
      EXPECT_DOUBLE_EQ(value, 19.0) << why;
    }
  }
}

TEST(OwFaults, SearchPassesDeadDevicesAndRefusesACorruptRom) {
  TSimRig rig;
  rig.Add<TSimDs18b20>(0x28, 1);
  rig.Add<TSimDs18b20>(0x28, 2);
  ASSERT_TRUE(rig.Ready());
  rig.Add<TSimDs18b20>(0x28, 3).hold_low_when_selected = true;  // never selected by a search
  rig.bus.Devices()[0]->dead = true;
  bool found = false;
  EXPECT_EQ(Raised([&] { found = rig.net.owFirst(true, false); }), "");
  EXPECT_TRUE(found);
  // A device with a corrupt ROM: the search's CRC check refuses it.
  TSimRig bad;
  owsim::TRom rom = owsim::MakeRom(0x28, 5);
  rom[7] ^= 0xFF;
  bad.bus.Add(std::make_unique<TSimDs18b20>(rom));
  ASSERT_TRUE(bad.Ready());
  EXPECT_EQ(Raised([&] { bad.net.owFirst(true, false); }), "CRC error!");
}

TEST(OwFaults, TwoControllersOnTwoThreadsKeepTheirOwnCrc) {
  // Each check keeps its own running CRC: two buses read at once never see
  // each other's bytes.
  auto run = [](double celsius, int rounds, int& good) {
    TSimRig rig;
    auto& t = rig.Add<TSimDs18b20>(0x28, static_cast<uint64_t>(celsius * 100));
    t.temperature = celsius;
    if (!rig.Ready()) return;
    for (int i = 0; i < rounds; ++i) {
      double value = 0;
      if (rig.net.owReadTemperature(t.Rom(), false, false, value) && value == 85.0) ++good;
      uint8_t block[8];
      for (int b = 0; b < 8; ++b) block[b] = static_cast<uint8_t>(i + b);
      TOwCrc8 crc;
      for (uint8_t b : block) crc.Do(b);
      if (crc.Value() != OwCrc8(block, 8)) good = -1000000;
    }
  };
  int good_a = 0;
  int good_b = 0;
  std::thread a([&] { run(30.0, 300, good_a); });
  std::thread b([&] { run(-12.5, 300, good_b); });
  a.join();
  b.join();
  // Without a conversion both read the power-on scratchpad: 85 °C, invalid,
  // but with a good CRC every time.
  EXPECT_EQ(good_a, 0);
  EXPECT_EQ(good_b, 0);
}

}  // namespace
