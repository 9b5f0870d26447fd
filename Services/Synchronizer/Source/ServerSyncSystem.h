#pragma once
// The service's own sync system: the object-side state of the schedule and
// of the last cycle. The network side lives in its TSyncLink; cycles run on
// their own threads (see SyncCycle.h and TSyncScheduler), which come back
// under the object list's lock only to record what happened.
//
// REQUIRES for every member: the object list's lock (or the object not yet
// in a list).

#include <cstdint>
#include <memory>
#include <string>

#include "BufferProtocol.h"
#include "SyncLink.h"
#include "SyncSystem.h"

// What one cycle fetched from the client.
struct TSyncResult {
  int32_t ErrorCount = 0;
  std::string ErrorText;
  std::string Messages;
  bool RecordsFlag = false;
  TBufferProtocol LogRecords{32};
  TBufferProtocol ChangeBlock{32};
};

class TServerSyncSystem : public TSyncSystem {
  ZK_SYS_OBJECT_CLASS(TServerSyncSystem, "System")

 public:
  // Clock milliseconds between two connection attempts unless forced.
  static constexpr uint32_t kConnectGate = 60000;
  // Clock milliseconds the disconnect pauses before the next connection.
  static constexpr uint32_t kDisconnectPause = 1000;

  // A running cycle's link is cancelled: it ends without waiting for its client.
  ~TServerSyncSystem() override;

  const std::shared_ptr<TSyncLink>& Link() const { return link_; }
  bool Connected() const { return connected_; }
  int32_t ErrorCount() const { return error_count_; }
  bool ColorChanged() const { return color_changed_; }
  bool SyncRequested() const { return sync_requested_; }
  void SetSyncRequested(bool value) { sync_requested_ = value; }
  uint32_t LastSyncTick() const { return last_sync_tick_; }
  uint32_t LastConnectTick() const { return last_connect_tick_; }

  void SetEnabled(bool value) override;
  void SetColor(const Variant& value) override;

  // ---- the schedule ----
  // SyncRequested, never synchronized, or more than Interval minutes since
  // the last synchronization.
  bool Due() const;
  // The connection gate is open: Force, the last attempt did not fail, or
  // more than kConnectGate since it.
  bool MayConnect(bool force) const;
  void NoteConnectAttempt();
  bool InFlight() const { return in_flight_; }
  void SetInFlight() { in_flight_ = true; }
  // The verdict of one work pass for a system that is not started now: the
  // outcome of a cycle that ended since the last pass (once), else the last
  // outcome while one runs.
  bool TakePendingOutcome(bool& outcome);
  bool LastOutcome() const { return last_outcome_; }

  // ---- the steps of a cycle, each one status notification ----
  void MarkSynchronized();
  void ConnectFailed(const std::string& message);
  void ConnectSucceeded();
  // The fetched counts and texts, the disconnect, "Synchronized...".
  void TakeSyncData(const TSyncResult& result);
  void SyncFinished();
  // The cycle failed: the counts it fetched before (none: 0), the texts.
  void SyncFailed(const std::string& message, const TSyncResult& fetched);
  // The cycle thread is done; Outcome is the pass verdict it leaves.
  void CycleEnded(bool outcome);
  // The link's connection is closed (mask 2 cleared).
  void Disconnected();

 protected:
  TServerSyncSystem();

 private:
  void SetMask(uint16_t mask, bool on);

  std::shared_ptr<TSyncLink> link_;
  bool connected_ = false;
  uint32_t last_sync_tick_ = 0;
  uint32_t last_connect_tick_ = 0;
  bool synced_once_ = false;     // last_sync_tick_ is meaningful
  bool gate_closed_ = false;     // the last connection attempt failed
  int32_t error_count_ = 0;
  bool color_changed_ = false;
  bool sync_requested_ = false;
  bool in_flight_ = false;
  int pending_outcome_ = -1;  // -1 none, else 0 / 1
  bool last_outcome_ = true;
};
