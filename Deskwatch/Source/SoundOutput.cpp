#include "SoundOutput.h"

#include <QSoundEffect>

// Resources of a static library are registered by hand, outside any namespace.
static void InitSoundResources() { Q_INIT_RESOURCE(Sounds); }

namespace {

size_t Index(TSoundSlot slot) { return static_cast<size_t>(slot); }

}  // namespace

QUrl DefaultSoundUrl(TSoundSlot slot) {
  static const bool registered = (InitSoundResources(), true);
  (void)registered;
  static const char* const kNames[] = {"qrc:/sounds/SND_NOTIFY", "qrc:/sounds/SND_ALARM", "qrc:/sounds/DING"};
  return QUrl(QString::fromLatin1(kNames[Index(slot)]));
}

TQtSoundOutput::TQtSoundOutput() = default;
TQtSoundOutput::~TQtSoundOutput() = default;

void TQtSoundOutput::Load(TSoundSlot slot, const QUrl& source) {
  auto effect = std::make_unique<QSoundEffect>();
  effect->setSource(source);
  effects_[Index(slot)] = std::move(effect);
}

void TQtSoundOutput::Unload(TSoundSlot slot) { effects_[Index(slot)].reset(); }

bool TQtSoundOutput::Loaded(TSoundSlot slot) const { return effects_[Index(slot)] != nullptr; }

void TQtSoundOutput::Play(TSoundSlot slot, bool loop) {
  QSoundEffect* effect = effects_[Index(slot)].get();
  if (effect == nullptr || effect->isPlaying()) return;
  effect->setLoopCount(loop ? QSoundEffect::Infinite : 1);
  effect->play();
}

void TQtSoundOutput::StopAll() {
  for (auto& effect : effects_)
    if (effect) effect->stop();
}
