#pragma once
// Shared by the object tests: a system object with one configuration and one
// status value, a recorder of notifications, and buffer helpers.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "BufferProtocol.h"
#include "CustomSysObject.h"
#include "SysObjectList.h"

namespace testkit {

using Bytes = std::vector<uint8_t>;

// A configuration value and a status value, and a reader that can be told to
// fail, so that every path of the record can be driven.
class TTestObject : public TCustomSysObject {
  ZK_SYS_OBJECT_CLASS(TTestObject, "Test")

 public:
  bool HasCustomData() const override { return true; }
  int32_t Value() const { return value_; }
  int32_t State() const { return state_; }
  void SetValue(int32_t v) { SetField(value_, v); }
  void SetState(int32_t v) { SetStatusField(state_, v); }
  int readCustomCalls = 0;
  int setDefaultsCalls = 0;
  int readStatusCalls = 0;

 protected:
  TTestObject() { SetCaptionField("Test object"); }
  void WriteCustom(TBufferProtocol& b) override { b.WriteInteger(value_); }
  void ReadCustom(TBufferProtocol& b, int32_t) override {
    ++readCustomCalls;
    SetValue(b.ReadInteger());
  }
  void WriteStatus(TBufferProtocol& b) override { b.WriteInteger(state_); }
  void ReadStatus(TBufferProtocol& b, int32_t) override {
    ++readStatusCalls;
    SetState(b.ReadInteger());
  }
  void SetDefaults() override {
    ++setDefaultsCalls;
    SetState(-1);
  }

 private:
  int32_t value_ = 0;
  int32_t state_ = -1;
};

inline Bytes RecordOf(TCustomSysObject& o) {
  TBufferProtocol b(64);
  o.SaveToBuffer(b);
  return Bytes(b.Memory(), b.Memory() + b.GetSize());
}

inline TBufferProtocol BufferOf(const Bytes& bytes) {
  TBufferProtocol b(32);
  b.WriteBuf(bytes.data(), static_cast<int32_t>(bytes.size()));
  b.SetPosition(0);
  return b;
}

// Everything an object and its list announce, in order.
struct Recorder {
  std::vector<std::string> events;
  void Attach(TCustomSysObject& o) {
    o.RegisterHandler([this](TCustomSysObject*, TObjectAction a) { events.push_back("obj:" + std::to_string(a)); });
    o.RegisterStatusHandler([this](TCustomSysObject*, TObjectAction) { events.push_back("obj:status"); });
  }
  void Attach(TSysObjectList& l) {
    l.OnBeforeAction = [this](TCustomSysObject*, TObjectAction a) { events.push_back("list:" + std::to_string(a)); };
    l.OnAfterAction = [this](TCustomSysObject*, TObjectAction a) { events.push_back("list:" + std::to_string(a)); };
    l.OnStatusChanging = [this](TCustomSysObject*) { events.push_back("list:changing"); };
    l.OnStatusChanged = [this](TCustomSysObject*) { events.push_back("list:status"); };
  }
  std::string Text() const {
    std::string s;
    for (const auto& e : events) s += (s.empty() ? "" : " ") + e;
    return s;
  }
};

// Record with its status section cut to its first Keep bytes (lengths
// adjusted), so that a status reader runs out inside its section.
inline Bytes WithStatusCutTo(const Bytes& record, int32_t keep) {
  TBufferProtocol b = BufferOf(record);
  TSysObjectRecordFrame frame = TCustomSysObject::CheckRecord(b);
  Bytes cut(record.begin(), record.begin() + frame.statusStart + keep);
  int32_t recordLength = frame.statusStart + keep - frame.start - 8;
  std::memcpy(cut.data() + frame.start + 4, &recordLength, 4);
  std::memcpy(cut.data() + frame.statusStart - 4, &keep, 4);
  return cut;
}

}  // namespace testkit
