#include "WavSound.h"

#include <gtest/gtest.h>

#include "Exceptions.h"

namespace {

std::string U32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string U16(uint16_t v) { return std::string{char(v), char(v >> 8)}; }

std::string Chunk(const std::string& id, const std::string& body) {
  return id + U32(static_cast<uint32_t>(body.size())) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}
std::string Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  return Chunk("fmt ", U16(tag) + U16(channels) + U32(rate) + U32(rate * align) + U16(align) + U16(bits));
}
std::string Riff(const std::string& chunks) {
  return "RIFF" + U32(static_cast<uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

TEST(WavSoundTest, PlayableSoundsAndTheFaultsOfOthers) {
  std::string stereo16 = Riff(Fmt(1, 2, 44100, 16) + Chunk("LIST", "abc") + Chunk("data", std::string(40, '\1')));
  std::string truncated = stereo16.substr(0, stereo16.size() - 10);
  std::string past_end = Riff(Fmt(1, 1, 8000, 8) + "data" + U32(0x7fffffff) + "xx");
  struct Case {
    const char* name;
    std::string bytes;
    const char* fault;  // empty: playable
  } cases[] = {
      {"16-bit stereo with an odd-sized chunk before the samples", stereo16, ""},
      {"32-bit float mono", Riff(Fmt(3, 1, 48000, 32) + Chunk("data", std::string(8, '\0'))), ""},
      {"empty", "", "no RIFF/WAVE header"},
      {"a script", "#!/bin/sh\nplay\n", "no RIFF/WAVE header"},
      {"truncated samples", truncated, "past the end"},
      {"a length past the end", past_end, "past the end"},
      {"ADPCM", Riff(Fmt(2, 1, 8000, 4) + Chunk("data", "ab")), "unsupported encoding 2"},
      {"no channels", Riff(Fmt(1, 0, 8000, 8) + Chunk("data", "ab")), "channel count 0"},
      {"absurd rate", Riff(Fmt(1, 1, 5, 8) + Chunk("data", "ab")), "sample rate 5"},
      {"short format", Riff(Chunk("fmt ", "abcd") + Chunk("data", "ab")), "format chunk too short"},
      {"no format", Riff(Chunk("data", "ab")), "no format chunk"},
      {"no samples", Riff(Fmt(1, 1, 8000, 8)), "no data chunk"},
      {"half a frame", Riff(Fmt(1, 2, 8000, 16) + Chunk("data", "abcdef")), "whole frames"},
  };
  for (const Case& c : cases) {
    QByteArray bytes = QByteArray::fromStdString(c.bytes);
    if (*c.fault == '\0') {
      EXPECT_NO_THROW(TWavSound::Parse(bytes, c.name)) << c.name;
      continue;
    }
    try {
      TWavSound::Parse(bytes, "bell.wav");
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << c.name << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find("bell.wav"), std::string::npos) << e.what();
    }
  }
  TWavSound s = TWavSound::Parse(QByteArray::fromStdString(stereo16), "x");
  EXPECT_EQ(s.Format.channelCount(), 2);
  EXPECT_EQ(s.Format.sampleRate(), 44100);
  EXPECT_EQ(s.Format.sampleFormat(), QAudioFormat::Int16);
  EXPECT_EQ(s.Samples.size(), 40);
}

}  // namespace
