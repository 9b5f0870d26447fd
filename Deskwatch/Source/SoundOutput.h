#pragma once
// Where the monitor's sounds go. The settings load a slot when its choice
// changes; the main window plays it. Main thread only.

#include <QUrl>
#include <array>
#include <memory>

class QSoundEffect;

enum class TSoundSlot { LostConnection = 0, Alarm = 1, Ding = 2 };

// The monitor's own sounds, compiled in.
QUrl DefaultSoundUrl(TSoundSlot slot);

class TSoundOutput {
 public:
  virtual ~TSoundOutput() = default;
  // Source: a file or one of the DefaultSoundUrl resources.
  virtual void Load(TSoundSlot slot, const QUrl& source) = 0;
  virtual void Unload(TSoundSlot slot) = 0;
  virtual bool Loaded(TSoundSlot slot) const = 0;
  // Asynchronous; a slot that is already playing goes on undisturbed.
  virtual void Play(TSoundSlot slot, bool loop) = 0;
  virtual void StopAll() = 0;
};

// Plays through Qt Multimedia, one QSoundEffect per loaded slot.
class TQtSoundOutput : public TSoundOutput {
 public:
  TQtSoundOutput();
  ~TQtSoundOutput() override;

  void Load(TSoundSlot slot, const QUrl& source) override;
  void Unload(TSoundSlot slot) override;
  bool Loaded(TSoundSlot slot) const override;
  void Play(TSoundSlot slot, bool loop) override;
  void StopAll() override;

 private:
  std::array<std::unique_ptr<QSoundEffect>, 3> effects_;
};
