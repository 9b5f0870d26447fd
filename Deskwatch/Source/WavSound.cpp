#include "WavSound.h"

#include <cstring>

#include "Exceptions.h"

namespace {

uint32_t Le32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return u[0] | (u[1] << 8) | (u[2] << 16) | (static_cast<uint32_t>(u[3]) << 24);
}
uint16_t Le16(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint16_t>(u[0] | (u[1] << 8));
}

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;

}  // namespace

TWavSound TWavSound::Parse(const QByteArray& bytes, const std::string& origin) {
  auto fail = [&](const std::string& why) -> TWavSound {
    throw Exception("Not a playable WAV sound: " + origin + ": " + why);
  };
  const char* data = bytes.constData();
  size_t size = static_cast<size_t>(bytes.size());
  if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
    return fail("no RIFF/WAVE header");
  TWavSound sound;
  bool have_format = false;
  bool have_data = false;
  size_t pos = 12;
  while (size - pos >= 8) {
    uint32_t chunk = Le32(data + pos + 4);
    size_t body = pos + 8;
    if (chunk > size - body) return fail("a chunk runs past the end of the file");
    if (std::memcmp(data + pos, "fmt ", 4) == 0) {
      if (chunk < 16) return fail("format chunk too short");
      uint16_t tag = Le16(data + body);
      uint16_t channels = Le16(data + body + 2);
      uint32_t rate = Le32(data + body + 4);
      uint16_t bits = Le16(data + body + 14);
      if (channels < 1 || channels > 8) return fail("unsupported channel count " + std::to_string(channels));
      if (rate < 1000 || rate > 384000) return fail("unsupported sample rate " + std::to_string(rate));
      QAudioFormat::SampleFormat sample = QAudioFormat::Unknown;
      if (tag == kFormatPcm && bits == 8) sample = QAudioFormat::UInt8;
      if (tag == kFormatPcm && bits == 16) sample = QAudioFormat::Int16;
      if (tag == kFormatPcm && bits == 32) sample = QAudioFormat::Int32;
      if (tag == kFormatFloat && bits == 32) sample = QAudioFormat::Float;
      if (sample == QAudioFormat::Unknown)
        return fail("unsupported encoding " + std::to_string(tag) + " with " + std::to_string(bits) + " bits");
      sound.Format.setChannelCount(channels);
      sound.Format.setSampleRate(static_cast<int>(rate));
      sound.Format.setSampleFormat(sample);
      have_format = true;
    } else if (std::memcmp(data + pos, "data", 4) == 0) {
      sound.Samples = bytes.mid(static_cast<qsizetype>(body), static_cast<qsizetype>(chunk));
      have_data = true;
    }
    pos = body + chunk + (chunk & 1);  // chunks are padded to even sizes
    if (pos > size) break;
  }
  if (!have_format) return fail("no format chunk");
  if (!have_data) return fail("no data chunk");
  int frame = sound.Format.bytesPerFrame();
  if (frame <= 0 || sound.Samples.size() % frame != 0) return fail("the samples do not fill whole frames");
  return sound;
}
