#include "SoundOutput.h"

#include <QAudioSink>
#include <QBuffer>
#include <QFile>
#include <QMediaDevices>

// Resources of a static library are registered by hand, outside any namespace.
static void InitSoundResources() { Q_INIT_RESOURCE(Sounds); }

namespace {

size_t Index(TSoundSlot slot) { return static_cast<size_t>(slot); }

}  // namespace

QString DefaultSoundName(TSoundSlot slot) {
  static const char* const kNames[] = {"SND_NOTIFY", "SND_ALARM", "DING"};
  return QString::fromLatin1(kNames[Index(slot)]);
}

QByteArray DefaultSound(TSoundSlot slot) {
  static const bool registered = (InitSoundResources(), true);
  (void)registered;
  QFile file(":/sounds/" + DefaultSoundName(slot));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TQtSoundOutput::TQtSoundOutput() = default;

TQtSoundOutput::~TQtSoundOutput() { StopAll(); }

void TQtSoundOutput::Load(TSoundSlot slot, const QByteArray& wav, const QString& origin) {
  Unload(slot);
  sounds_[Index(slot)] = TWavSound::Parse(wav, origin.toStdString());
}

void TQtSoundOutput::Unload(TSoundSlot slot) {
  Stop(slot);
  sounds_[Index(slot)].reset();
}

bool TQtSoundOutput::Loaded(TSoundSlot slot) const { return sounds_[Index(slot)].has_value(); }

bool TQtSoundOutput::Playing(TSoundSlot slot) const {
  const TVoice& voice = voices_[Index(slot)];
  return voice.Sink != nullptr && voice.Sink->state() == QAudio::ActiveState;
}

void TQtSoundOutput::Play(TSoundSlot slot, bool loop) {
  const std::optional<TWavSound>& sound = sounds_[Index(slot)];
  if (!sound || Playing(slot)) return;
  Stop(slot);
  QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull() || !device.isFormatSupported(sound->Format)) return;
  TVoice& voice = voices_[Index(slot)];
  voice.Source = std::make_unique<QBuffer>();
  voice.Source->setData(sound->Samples);
  voice.Source->open(QIODevice::ReadOnly);
  voice.Sink = std::make_unique<QAudioSink>(device, sound->Format);
  voice.Loop = loop;
  QBuffer* source = voice.Source.get();
  QAudioSink* sink = voice.Sink.get();
  QObject::connect(sink, &QAudioSink::stateChanged, sink, [this, slot, source, sink](QAudio::State state) {
    if (state != QAudio::IdleState) return;
    // Restarted from the event loop, not from inside the sink's own signal.
    QMetaObject::invokeMethod(
        sink,
        [this, slot, source, sink] {
          if (!voices_[Index(slot)].Loop) {
            sink->stop();
            return;
          }
          source->seek(0);
          sink->start(source);
        },
        Qt::QueuedConnection);
  });
  sink->start(source);
}

void TQtSoundOutput::Stop(TSoundSlot slot) {
  TVoice& voice = voices_[Index(slot)];
  if (voice.Sink) {
    voice.Sink->disconnect();
    voice.Sink->stop();
  }
  voice.Sink.reset();
  voice.Source.reset();
}

void TQtSoundOutput::StopAll() {
  for (TSoundSlot slot : {TSoundSlot::LostConnection, TSoundSlot::Alarm, TSoundSlot::Ding}) Stop(slot);
}
