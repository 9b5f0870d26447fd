#pragma once
// A sound output that records what the monitor asks of it.

#include <set>
#include <string>
#include <vector>

#include "SoundOutput.h"

namespace dwtest {

class TFakeSounds : public TSoundOutput {
 public:
  void Load(TSoundSlot slot, const QByteArray&, const QString&) override { loaded.insert(slot); }
  void Unload(TSoundSlot slot) override { loaded.erase(slot); }
  bool Loaded(TSoundSlot slot) const override { return loaded.count(slot) != 0; }
  void Play(TSoundSlot slot, bool loop) override {
    log.push_back(std::string(Name(slot)) + (loop ? " loop" : " once"));
    playing = slot;
    looping = loop;
  }
  void StopAll() override {
    log.push_back("stop");
    looping = false;
  }
  static const char* Name(TSoundSlot slot) {
    switch (slot) {
      case TSoundSlot::LostConnection: return "lost";
      case TSoundSlot::Alarm: return "alarm";
      case TSoundSlot::Ding: return "ding";
    }
    return "?";
  }

  std::set<TSoundSlot> loaded;
  std::vector<std::string> log;
  TSoundSlot playing = TSoundSlot::Ding;
  bool looping = false;
};

}  // namespace dwtest
