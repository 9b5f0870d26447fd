#include "ServerSyncSystem.h"

#include "Debug.h"
#include "Ticks.h"

TServerSyncSystem::TServerSyncSystem() : link_(std::make_shared<TSyncLink>()) {}

TServerSyncSystem::~TServerSyncSystem() { link_->Cancel(); }

void TServerSyncSystem::SetMask(uint16_t mask, bool on) {
  SetStatus(on ? static_cast<uint16_t>(Status() | mask) : static_cast<uint16_t>(Status() & ~mask));
}

void TServerSyncSystem::SetEnabled(bool value) {
  if (value == Enabled()) return;
  TSyncSystem::SetEnabled(value);
  StatusGroup([&] {
    SetMask(kStatusEnabled, value);
    SetStatusText(value ? "Unknown" : "Disabled");
  });
  // Due on the next pass, with no connection gate.
  synced_once_ = false;
  gate_closed_ = false;
}

void TServerSyncSystem::SetColor(const Variant& value) {
  color_changed_ = !(value == Color());
  TSyncSystem::SetColor(value);
}

bool TServerSyncSystem::Due() const {
  if (sync_requested_ || !synced_once_) return true;
  return TimeoutElapsed(last_sync_tick_, static_cast<uint32_t>(Interval()) * 60000u);
}

bool TServerSyncSystem::MayConnect(bool force) const {
  return force || !gate_closed_ || TimeoutElapsed(last_connect_tick_, kConnectGate);
}

void TServerSyncSystem::NoteConnectAttempt() {
  last_connect_tick_ = GetTickCount();
}

bool TServerSyncSystem::TakePendingOutcome(bool& outcome) {
  if (pending_outcome_ < 0) return false;
  outcome = pending_outcome_ == 1;
  pending_outcome_ = -1;
  return true;
}

void TServerSyncSystem::MarkSynchronized() {
  last_sync_tick_ = GetTickCount();
  synced_once_ = true;
  SetLastSync(Variant::Date(NowLocalDateTime()));
}

void TServerSyncSystem::ConnectFailed(const std::string& message) {
  ++error_count_;
  connected_ = false;
  gate_closed_ = true;
  StatusGroup([&] {
    SetMask(kStatusConnected, false);
    SetErrorText("Failed to connect with synchronization client: " + message);
    SetStatusText("Error connecting");
  });
}

void TServerSyncSystem::ConnectSucceeded() {
  connected_ = true;
  gate_closed_ = false;
  StatusGroup([&] {
    SetMask(kStatusConnected, true);
    MarkSynchronized();
    SetStatusText("Working..");
  });
}

void TServerSyncSystem::Disconnected() {
  connected_ = false;
  SetMask(kStatusConnected, false);
}

void TServerSyncSystem::TakeSyncData(const TSyncResult& result) {
  error_count_ = result.ErrorCount;
  connected_ = false;
  StatusGroup([&] {
    SetMask(kStatusConnected, false);
    SetErrorText(result.ErrorText);
    SetMessages(result.Messages);
    MarkSynchronized();
  });
}

void TServerSyncSystem::SyncFinished() {
  StatusGroup([&] {
    SetMask(kStatusErrors, error_count_ > 0);
    if (error_count_ > 0) SetStatusText("Synchronized (with " + std::to_string(error_count_) + " errors)");
    else if (Messages().empty()) SetStatusText("Synchronized");
    else SetStatusText("Synchronized (with messages)");
  });
}

void TServerSyncSystem::SyncFailed(const std::string& message, const TSyncResult& fetched) {
  connected_ = false;
  error_count_ = fetched.ErrorCount;
  StatusGroup([&] {
    SetMask(kStatusConnected, false);
    SetMessages(fetched.Messages);
    SetErrorText("Following error occurred while synchronizing: " + message);
    SetStatusText("Failed to synchronize");
    MarkSynchronized();
  });
}

void TServerSyncSystem::CycleEnded(bool outcome) {
  in_flight_ = false;
  pending_outcome_ = outcome ? 1 : 0;
  last_outcome_ = outcome;
}
