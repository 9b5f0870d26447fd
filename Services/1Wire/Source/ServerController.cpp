#include "ServerController.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>

#include "Debug.h"
#include "ExceptionClass.h"
#include "Exceptions.h"
#include "FillPlaces.h"
#include "OwCommon.h"
#include "OwDecode.h"
#include "OwServices.h"
#include "ScopeGuard.h"
#include "SerialChannel.h"
#include "ServerNode.h"
#include "SysObjectList.h"
#include "TCPChannel.h"

namespace {

constexpr const char* kKeyLengthError = "Invalid key length! Supported sizes are: 128, 192 and 256 bits.";

// Channels, driver and polling read the shared clock, which tests speed up.
TChannelClock& ClockOf() { return TChannelClock::Shared(); }

std::string RomHex(const uint8_t* rom) {
  std::string text;
  char pair[3];
  for (int i = 0; i < 8; ++i) {
    std::snprintf(pair, sizeof pair, "%02X", rom[i]);
    text += pair;
  }
  return text;
}

// Sleeps Ms on the channel clock in short steps, waking early on Stop.
void SleepFor(uint32_t ms, std::stop_token stop) {
  TChannelClock& clock = ClockOf();
  uint32_t start = clock.TickCount();
  while (!stop.stop_requested() && clock.TickCount() - start < ms) clock.SleepMs(std::min<uint32_t>(20, ms));
}

}  // namespace

TServerController::TServerController() : net_(&ClockOf()) { WireNet(); }

TServerController::~TServerController() {
  StopReader(true);
  TRecursiveMutexLock pass(pass_lock_);
  if (channel_) {
    channel_->SetOnStatus(nullptr);
    channel_->Close();
  }
  channel_.reset();
}

void TServerController::WireNet() {
  net_.OnRead = [this](uint8_t* buffer, int32_t count) {
    if (!channel_ || pass_stop_.stop_requested()) return false;
    try {
      return channel_->ReadBuffer(buffer, count, 0, true);
    } catch (const std::exception&) {
      return false;
    }
  };
  net_.OnWrite = [this](const uint8_t* buffer, int32_t count) {
    if (!channel_) return false;
    try {
      channel_->Write(buffer, count);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  };
  // A break resets a DS2480B left in any state; only a serial line has one.
  net_.OnBreak = [this] {
    auto* serial = dynamic_cast<TSerialChannel*>(channel_.get());
    if (serial == nullptr) return;
    try {
      serial->SendBreak();
    } catch (const std::exception&) {
      // The wake-up bytes that follow recover the adapter without it.
    }
  };
  net_.OnFlush = [this] {
    if (!channel_) return;
    try {
      channel_->Purge(true, true);
    } catch (const std::exception&) {
      // The next write reports the failure.
    }
  };
}

// ---- settings ----

void TServerController::ChangeSetting(const std::function<void()>& store) {
  // Stored and the channel closed between passes; the change is announced
  // after the pass lock is let go, so that a handler may stop the reader.
  BeginUpdate();
  {
    plat::OnFailure undo("Undoing TServerController::ChangeSetting", [&] { EndUpdate(); });
    TRecursiveMutexLock pass(pass_lock_);
    store();
    Disconnect();
  }
  EndUpdate();
}

void TServerController::SetEnabled(bool value) {
  if (Enabled() != value) ChangeSetting([&] { TOwController::SetEnabled(value); });
}

void TServerController::SetComType(int32_t value) {
  if (ComType() == value) return;
  ChangeSetting([&] {
    TOwController::SetComType(value);
    serial_cipher_noted_ = false;
  });
}

void TServerController::SetComAddress(const std::string& value) {
  if (ComAddress() != value) ChangeSetting([&] { TOwController::SetComAddress(value); });
}

void TServerController::SetComTimeout(uint8_t value) {
  if (ComTimeout() != value) ChangeSetting([&] { TOwController::SetComTimeout(value); });
}

void TServerController::SetComPassword(const std::string& value) {
  if (ComPassword() != value) ChangeSetting([&] { TOwController::SetComPassword(value); });
}

void TServerController::SetEncryption(bool value) {
  if (Encryption() == value) return;
  ChangeSetting([&] {
    TOwController::SetEncryption(value);
    serial_cipher_noted_ = false;
  });
}

void TServerController::SetEncryptionKey(const std::string& value) {
  if (EncryptionKey() != value) ChangeSetting([&] { TOwController::SetEncryptionKey(value); });
}

void TServerController::AddNode(TOwNode* node) {
  if (dynamic_cast<TServerNode*>(node) == nullptr)
    throw EBugCheckError(std::string("Attempt to add ") + node->ClassTypeName() + " to TServerController!");
  TOwController::AddNode(node);
}

void TServerController::SetState(int32_t flags, const std::string& text) {
  if (Flags() == flags && StatusText() == text) return;
  if (Enabled() && ((flags ^ Flags()) & kOnline)) {
    if (services_ != nullptr && services_->SendEvent)
      services_->SendEvent(ID(), (flags & kOnline) ? kEventOnline : kEventOffline, ID());
  }
  TOwController::SetState(flags, text);
}

void TServerController::UpdateStatus() {
  int32_t flags = 0;
  if (Enabled()) flags |= kEnabled;
  if (channel_open_) flags |= kConnected;
  if (channel_open_ && adapter_ready_) flags |= kOnline;
  if (trouble_) flags |= kTrouble;
  SetState(flags, StatusText());
}

// ---- channel ----

bool TServerController::Connect() {
  bool stale = !channel_ || channel_type_ != ComType() || channel_address_ != ComAddress() ||
               channel_timeout_ != ComTimeout();
  if (!(channel_ && channel_->IsOpen()) && stale) {
    Disconnect();
    std::unique_ptr<TCustomChannel> channel;
    try {
      if (ComType() == 0) {
        channel = std::make_unique<TSerialChannel>(&ClockOf());
        if (Encryption() && !serial_cipher_noted_) {
          serial_cipher_noted_ = true;
          std::string text = FillPlaces(
              "Controller \"%s\": encryption does not apply to serial lines; the line is used in clear", {Name()});
          DebugWrite(text);
          if (services_ != nullptr && services_->LogWarning) services_->LogWarning(text);
        }
      } else if (ComType() == 1) {
        auto tcp = std::make_unique<TTCPChannel>(&ClockOf());
        tcp->Blocking = false;
        if (Encryption()) {
          // No complete byte pair is no key; the channel would then stay in clear.
          if (EncryptionKey().size() < 2) throw Exception(kKeyLengthError);
          tcp->SetEncryptionKey(EncryptionKey());
          tcp->Encryption = true;
        }
        channel = std::move(tcp);
      } else {
        throw Exception(FillPlaces("Unknown channel type - %d", {std::to_string(ComType())}));
      }
      channel->SetAddress(ComAddress());
    } catch (const std::exception& e) {
      // Bad settings: nothing to retry until they change.
      setting_error_ = true;
      trouble_ = true;
      UpdateStatus();
      SetState(Flags(), e.what());
      return false;
    }
    setting_error_ = false;
    // The time-out is held in 16 bits: a longer one is clamped, not wrapped.
    channel->ReadTimeout = static_cast<uint16_t>(std::min<uint32_t>(ComTimeout() * 1000u, 65535u));
    channel->ConnectTimeout = 30000;
    channel->DebugIO = false;
    channel->SetOnStatus([this](TCustomChannel* sender) { OnChannelStatus(sender); });
    channel_ = std::move(channel);
    channel_type_ = ComType();
    channel_address_ = ComAddress();
    channel_timeout_ = ComTimeout();
  }
  try {
    return channel_->Connect(kRetryInterval);
  } catch (const std::exception& e) {
    DebugWriteFmt("Failed to connect \"%s\"", Name().c_str());
    if (Enabled()) SetState(Flags(), FillPlaces("Failed to connect: %s", {e.what()}));
    return false;
  }
}

void TServerController::OnChannelStatus(TCustomChannel* channel) {
  switch (channel->Status()) {
    case TCustomChannel::kClosed:
      DebugWriteFmt("Disconnected \"%s\"", Name().c_str());
      channel_open_ = false;
      UpdateStatus();
      break;
    case TCustomChannel::kConnecting:
      DebugWriteFmt("Trying to connect \"%s\"", Name().c_str());
      SetState(Flags(), "Connecting..");
      break;
    case TCustomChannel::kOpen:
      DebugWriteFmt("Channel connected \"%s\"", Name().c_str());
      if (ComType() == 1) {
        channel->WriteString(ComPassword());
        std::string reply;
        channel->ReadString(2, channel->ReadTimeout, true, reply);
        if (reply != "OK") {
          // An adapter that refuses the password needs an operator.
          trouble_ = true;
          throw Exception("Invalid password");
        }
      }
      trouble_ = false;
      channel_open_ = true;
      UpdateStatus();
      break;
  }
}

void TServerController::Disconnect() {
  DebugWrite("TServerController.Disconnect");
  if (channel_) {
    channel_->Close();
    channel_.reset();
  }
  adapter_ready_ = false;
  channel_open_ = false;
  UpdateStatus();
}

// ---- polling ----

void TServerController::StartReader() {
  if (reader_) return;
  if (services_ == nullptr) throw EBugCheckError("TServerController.StartReader: no services bound");
  reader_ = std::make_unique<std::jthread>([this](std::stop_token stop) { ThreadMain(stop); });
}

void TServerController::StopReader(bool free) {
  if (!reader_) return;
  reader_->request_stop();
  if (free) reader_.reset();  // joins
}

void TServerController::ThreadMain(std::stop_token stop) {
  DebugWrite("Controller reader starting");
  while (!stop.stop_requested()) {
    if (!services_->Gate.Wait(stop)) break;
    try {
      {
        TRecursiveMutexLock pass(pass_lock_);
        if (stop.stop_requested()) break;
        RunPass(stop);
      }
      // Stored without the pass lock: a loader may hold the database lock
      // while it waits for the pass to end.
      StoreReadings();
    } catch (const std::exception& e) {
      DebugWriteFmt("Exception in TControllerThread (Controller id %d): %s", ID(), e.what());
      TRecursiveMutexLock pass(pass_lock_);
      Disconnect();
      SetState(Flags(), e.what());
    }
    SleepFor(kPassPause, stop);
  }
  DebugWrite("ControllerThread terminating");
  TRecursiveMutexLock pass(pass_lock_);
  Disconnect();
}

void TServerController::RunPass(std::stop_token stop) {
  pass_stop_ = stop;
  bool connected = Connect();
  if (connected != adapter_ready_) {
    if (adapter_ready_) {
      adapter_ready_ = false;
    } else if (net_.DS2480Detect()) {
      adapter_ready_ = true;
    } else if (channel_) {
      channel_->Close();
    }
    UpdateStatus();
  }
  if (!adapter_ready_) return;

  // The due nodes are copied under the list's lock and read without it: a
  // pass takes seconds and stores readings under the database lock.
  std::vector<TDue> due;
  uint32_t now = ClockOf().TickCount();
  ForEachNode([&](TOwNode* n) {
    auto* node = static_cast<TServerNode*>(n);
    if (!node->Enabled() || node->PollingInterval() == 0) return;
    if (now - node->LastPollTick > node->PollingInterval() * 60000u) due.push_back({node, node->ID(), node->Rom()});
  });
  for (const TDue& d : due) {
    if (!net_.LastResult() || stop.stop_requested()) break;
    PollNode(d, stop);
  }
  bool trouble = setting_error_;
  ForEachNode([&](TOwNode* n) {
    auto* node = static_cast<TServerNode*>(n);
    if (node->Enabled() && !node->ReadOk) trouble = true;
  });
  adapter_ready_ = net_.LastResult();
  trouble_ = trouble;
  SetState(Flags(), trouble ? "Some nodes are offline" : "");
  UpdateStatus();
}

TServerController::TReading TServerController::ReadNode(const TOWNet::TRom& rom) {
  TReading r;
  switch (rom[0]) {
    case ow::kFamilyCounter: {
      int64_t first = -1;
      r.ok = net_.owReadCounter(rom, true, first, r.second);
      r.value = static_cast<double>(first);
      break;
    }
    case ow::kFamilyDs18s20:
    case ow::kFamilyDs1822:
    case ow::kFamilyDs18b20:
    case ow::kFamily41:
    case ow::kFamily42: {
      bool parasite = net_.ReadPowerSupply(rom);
      r.ok = net_.owReadTemperature(rom, true, parasite, r.value);
      break;
    }
    case ow::kFamilyDs2438:
      r.ok = net_.owReadHumidity(rom, r.value);
      break;
    default:
      break;
  }
  return r;
}

void TServerController::PollNode(const TDue& due, std::stop_token) {
  std::vector<uint8_t> bytes = HexToBytes(due.rom);
  TReading reading;
  std::string error;
  if (bytes.size() == 8) {
    TOWNet::TRom rom;
    std::copy(bytes.begin(), bytes.end(), rom.begin());
    try {
      reading = ReadNode(rom);
    } catch (const std::exception& e) {
      error = e.what();
      reading.ok = false;
    }
  }
  if (!error.empty()) DebugWrite("PollNode " + due.rom + ": " + error);
  // The node may have gone while the bus was read: it is looked up again.
  bool present = false;
  ForEachNode([&](TOwNode* n) {
    if (n != due.node || n->ID() != due.id) return;
    present = true;
    due.node->LastPollTick = ClockOf().TickCount();
    due.node->ReadOk = reading.ok;
    if (reading.ok) due.node->SetStatus(due.node->Status() | TOwNode::kOnline, Variant(reading.value));
    else due.node->SetStatus(due.node->Status() & ~TOwNode::kOnline, due.node->Value());
  });
  if (!present || !reading.ok) return;
  // Both counts of a counter are stored, zeros too: they were reset.
  to_store_.push_back({due.id, reading.value, Variant::Null()});
  if (bytes[0] == ow::kFamilyCounter) to_store_.push_back({due.id, static_cast<double>(reading.second), Variant(int32_t{2})});
}

void TServerController::StoreReadings() {
  if (services_ == nullptr || !services_->StoreReading) {
    to_store_.clear();
    return;
  }
  size_t done = 0;
  for (; done < to_store_.size(); ++done) {
    const TStore& r = to_store_[done];
    try {
      services_->StoreReading(r.node_id, r.value, r.flag);
    } catch (const std::exception& e) {
      // Kept, in order, for the pass after the database is back.
      DebugWrite("Reading of node " + std::to_string(r.node_id) + " not stored yet: " + e.what());
      break;
    }
  }
  to_store_.erase(to_store_.begin(), to_store_.begin() + static_cast<std::ptrdiff_t>(done));
  if (to_store_.size() > kMaxUnstored) {
    DebugWrite("Oldest unstored readings dropped: " + std::to_string(to_store_.size() - kMaxUnstored));
    to_store_.erase(to_store_.begin(), to_store_.end() - static_cast<std::ptrdiff_t>(kMaxUnstored));
  }
}

// ---- search ----

TServerNode* TServerController::FindNodeByRom(const uint8_t* rom) {
  std::string text = RomHex(rom);
  TServerNode* found = nullptr;
  ForEachNode([&](TOwNode* n) {
    if (found != nullptr || n->Rom().size() != text.size()) return;
    if (std::equal(text.begin(), text.end(), n->Rom().begin(),
                   [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b)); }))
      found = static_cast<TServerNode*>(n);
  });
  return found;
}

bool TServerController::Search(std::vector<uint8_t>& result, bool only_new) {
  if (!Enabled() || (Flags() & kOnline) == 0) return false;
  TRecursiveMutexLock pass(pass_lock_);
  pass_stop_ = std::stop_token();
  try {
    if (net_.owTouchReset()) {
      for (bool more = net_.owFirst(true, false); more; more = net_.owNext(true, false)) {
        const TOWNet::TRom& rom = net_.Rom();
        if (only_new && FindNodeByRom(rom.data()) != nullptr) continue;
        result.insert(result.end(), rom.begin(), rom.end());
      }
    }
  } catch (const std::exception& e) {
    DebugWriteFmt("Exception in search: %s - %s", ExceptionClassName(e).c_str(), e.what());
    Disconnect();
    throw;
  }
  return true;
}
