#include "SoundOutput.h"

#include <gtest/gtest.h>

#include "DeskwatchTestKit.h"
#include "Exceptions.h"

namespace {

TEST(SoundOutputTest, TheDefaultSoundsAreCompiledInAndPlayable) {
  for (TSoundSlot slot : {TSoundSlot::LostConnection, TSoundSlot::Alarm, TSoundSlot::Ding}) {
    QByteArray wav = DefaultSound(slot);
    ASSERT_TRUE(wav.startsWith("RIFF")) << DefaultSoundName(slot).toStdString();
    TWavSound sound = TWavSound::Parse(wav, DefaultSoundName(slot).toStdString());
    EXPECT_EQ(sound.Format.sampleRate(), 8000);
    EXPECT_GT(sound.Samples.size(), 1000);
  }
}

// Without a sound device (as here) the monitor still runs: playing is a
// quiet no-op, not an error. A file that is no sound is an error at loading.
TEST(SoundOutputTest, SlotsLoadPlayAndUnloadWithOrWithoutADevice) {
  dwtest::TXdgHome home;  // the sound system's runtime files stay private to this test
  dwtest::App();
  TQtSoundOutput out;
  for (TSoundSlot slot : {TSoundSlot::LostConnection, TSoundSlot::Alarm, TSoundSlot::Ding}) {
    EXPECT_FALSE(out.Loaded(slot));
    out.Play(slot, false);  // nothing loaded: nothing happens
    out.Load(slot, DefaultSound(slot), DefaultSoundName(slot));
    EXPECT_TRUE(out.Loaded(slot));
  }
  out.Play(TSoundSlot::Alarm, true);
  out.Play(TSoundSlot::Alarm, true);  // already playing: goes on undisturbed
  out.StopAll();
  out.Unload(TSoundSlot::Alarm);
  EXPECT_FALSE(out.Loaded(TSoundSlot::Alarm));
  EXPECT_TRUE(out.Loaded(TSoundSlot::Ding));

  EXPECT_THROW(out.Load(TSoundSlot::Ding, "#!/bin/sh\n", "bell.wav"), Exception);
  EXPECT_FALSE(out.Loaded(TSoundSlot::Ding));
}

}  // namespace
