#pragma once
// A WAV sound held in memory: its PCM format and samples. Sound files come
// from the user's choice, so every size in them is checked before use.

#include <QAudioFormat>
#include <QByteArray>
#include <string>

struct TWavSound {
  QAudioFormat Format;
  QByteArray Samples;

  // Parses a RIFF/WAVE image with PCM samples (8, 16 or 32 bit integers, or
  // 32-bit floats; 1 to 8 channels). Throws Exception naming Origin and the
  // fault for anything else, a truncated file included.
  static TWavSound Parse(const QByteArray& bytes, const std::string& origin);
};
