#pragma once
// Where the monitor's sounds go. The settings hand over a slot's WAV data
// (a heap copy of the whole file) when its choice changes; the main window
// plays it from memory. Main thread only.

#include <QByteArray>
#include <QString>
#include <array>
#include <memory>
#include <optional>

#include "WavSound.h"

class QAudioSink;
class QBuffer;

enum class TSoundSlot { LostConnection = 0, Alarm = 1, Ding = 2 };

// The monitor's own sounds, compiled in: "SND_NOTIFY", "SND_ALARM", "DING".
QByteArray DefaultSound(TSoundSlot slot);
QString DefaultSoundName(TSoundSlot slot);

class TSoundOutput {
 public:
  virtual ~TSoundOutput() = default;
  // Wav: a whole WAV file; Origin names it in errors. Throws Exception for
  // data that is no playable WAV sound; the slot is empty then.
  virtual void Load(TSoundSlot slot, const QByteArray& wav, const QString& origin) = 0;
  virtual void Unload(TSoundSlot slot) = 0;
  virtual bool Loaded(TSoundSlot slot) const = 0;
  // Asynchronous; a slot that is already playing goes on undisturbed.
  virtual void Play(TSoundSlot slot, bool loop) = 0;
  virtual void StopAll() = 0;
};

// Plays through Qt Multimedia's default audio output; without one (a machine
// without sound) playing does nothing.
class TQtSoundOutput : public TSoundOutput {
 public:
  TQtSoundOutput();
  ~TQtSoundOutput() override;

  void Load(TSoundSlot slot, const QByteArray& wav, const QString& origin) override;
  void Unload(TSoundSlot slot) override;
  bool Loaded(TSoundSlot slot) const override;
  void Play(TSoundSlot slot, bool loop) override;
  void StopAll() override;
  // Whether the slot is playing now.
  bool Playing(TSoundSlot slot) const;

 private:
  struct TVoice {
    std::unique_ptr<QBuffer> Source;
    std::unique_ptr<QAudioSink> Sink;
    bool Loop = false;
  };
  void Stop(TSoundSlot slot);

  std::array<std::optional<TWavSound>, 3> sounds_;
  std::array<TVoice, 3> voices_;
};
