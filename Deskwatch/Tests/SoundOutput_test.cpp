#include "SoundOutput.h"

#include <gtest/gtest.h>

#include "DeskwatchTestKit.h"

namespace {

// Without a sound device (as here) the monitor still runs: loading and
// playing are quiet no-ops, not errors.
TEST(SoundOutputTest, SlotsLoadPlayAndUnloadWithOrWithoutADevice) {
  dwtest::TXdgHome home;  // the sound system's runtime files stay private to this test
  dwtest::App();
  TQtSoundOutput out;
  for (TSoundSlot slot : {TSoundSlot::LostConnection, TSoundSlot::Alarm, TSoundSlot::Ding}) {
    EXPECT_FALSE(out.Loaded(slot));
    out.Play(slot, false);  // nothing loaded: nothing happens
    out.Load(slot, DefaultSoundUrl(slot));
    EXPECT_TRUE(out.Loaded(slot));
  }
  out.Play(TSoundSlot::Alarm, true);
  out.Play(TSoundSlot::Alarm, true);  // already playing: goes on undisturbed
  out.StopAll();
  out.Unload(TSoundSlot::Alarm);
  EXPECT_FALSE(out.Loaded(TSoundSlot::Alarm));
  EXPECT_TRUE(out.Loaded(TSoundSlot::Ding));
}

}  // namespace
