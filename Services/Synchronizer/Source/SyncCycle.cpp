#include "SyncCycle.h"

#include <chrono>
#include <mutex>

#include "DebugCriticalSection.h"
#include "Exceptions.h"
#include "ScopeGuard.h"
#include "SysObjectList.h"

namespace {

// Runs Fn on the system under the list's lock when it is still the one the
// target was taken from; false when it has gone.
template <class F>
bool WithSystem(TSyncServices& services, const TSyncTarget& target, F fn) {
  TSysObjectList* list = services.ObjectList ? services.ObjectList() : nullptr;
  if (list == nullptr) return false;
  TCriticalSectionLock lock(list->CriticalSection());
  auto* system = dynamic_cast<TServerSyncSystem*>(list->FindById(target.ID));
  if (system == nullptr || system->Link() != target.Link) return false;
  fn(*system);
  return true;
}

std::string FailureText(TSyncLink& link, const std::exception& e) {
  // A cancelled link fails its reads with a close; say why.
  return link.Cancelled() ? std::string(ESyncCancelled().what()) : std::string(e.what());
}

void Journal(TSyncServices& services, uint16_t code, int32_t id, const std::string& text) {
  if (services.LogObjectEvent) services.LogObjectEvent(code, id, text);
}

// Ends the command however it went; a failure of its own is dropped when
// another is already on its way out.
class TCommandScope {
 public:
  explicit TCommandScope(TSyncClientProtocol& protocol) : protocol_(protocol) {}
  ~TCommandScope() {
    if (!ended_) {
      try {
        protocol_.EndCommand();
      } catch (...) {
      }
    }
  }
  void End() {
    ended_ = true;
    protocol_.EndCommand();
  }

 private:
  TSyncClientProtocol& protocol_;
  bool ended_ = false;
};

}  // namespace

TSyncTarget TSyncTarget::Of(const TServerSyncSystem& system) {
  TSyncTarget t;
  t.ID = system.ID();
  t.Host = system.Host();
  t.Port = system.Port();
  t.Password = system.Password();
  t.Link = system.Link();
  return t;
}

void FetchSyncData(TSyncLink& link, TSyncResult& result) {
  result.ErrorCount = 0;
  result.ErrorText.clear();
  result.Messages.clear();
  TSyncClientProtocol& p = link.Protocol;
  p.StartCommand("SyncData");
  TCommandScope scope(p);
  TBufferProtocol& reply = p.ExecuteCommand();
  int32_t count = reply.ReadInteger();
  std::string errorText = reply.ReadString();
  std::string messages = reply.Remaining() > 0 ? reply.ReadString() : std::string();
  scope.End();
  result.ErrorCount = count;
  result.ErrorText = std::move(errorText);
  result.Messages = std::move(messages);
}

void FetchChangeInfo(TSyncLink& link, TSyncResult& result) {
  TSyncClientProtocol& p = link.Protocol;
  result.LogRecords.SetSize(0);
  result.ChangeBlock.SetSize(0);
  result.RecordsFlag = false;
  try {
    p.StartCommand("GetChangeInfo");
    TCommandScope scope(p);
    TBufferProtocol& reply = p.ExecuteCommand();
    result.RecordsFlag = reply.ReadBoolean();
    reply.ReadBlockInto(result.LogRecords);
    reply.ReadBlockInto(result.ChangeBlock);
    scope.End();
  } catch (const EZelReplyError& e) {
    // A client that does not know the command has nothing to report.
    if (std::string(e.what()).find("Unknown command") == std::string::npos) throw;
    result.LogRecords.SetSize(0);
    result.ChangeBlock.SetSize(0);
  }
  result.LogRecords.SetPosition(0);
  result.ChangeBlock.SetPosition(0);
}

void RunSyncCycle(const TSyncTarget& target, TSyncServices& services) {
  TSyncLink& link = *target.Link;
  std::unique_lock<std::timed_mutex> io(link.Io);
  try {
    link.Open(target.Host, target.Port, target.Password, target.ID);
  } catch (const std::exception& e) {
    std::string text = FailureText(link, e);
    WithSystem(services, target, [&](TServerSyncSystem& s) {
      s.ConnectFailed(text);
      s.CycleEnded(false);
    });
    return;
  }
  if (!WithSystem(services, target, [](TServerSyncSystem& s) { s.ConnectSucceeded(); })) {
    link.Close();
    return;
  }
  Journal(services, 300, target.ID, "");
  // The row is stored before the client starts working.
  if (services.FlushJournal) services.FlushJournal();

  TSyncResult result;
  try {
    {
      plat::OnFailure undo("Undoing RunSyncCycle", [&] { link.Close(); });
      FetchSyncData(link, result);
      FetchChangeInfo(link, result);
    }
    link.Close();
    link.Pause(TServerSyncSystem::kDisconnectPause);
    bool found = WithSystem(services, target, [&](TServerSyncSystem& s) {
      s.TakeSyncData(result);
      {
        plat::OnFailure undo("Undoing RunSyncCycle", [&] { result.ChangeBlock.SetSize(0); });
        if (services.ApplyChanges) services.ApplyChanges(s, result.ChangeBlock);
      }
      result.ChangeBlock.SetSize(0);
      if (result.LogRecords.GetSize() > 0 && services.SendLogRecords) {
        services.SendLogRecords(result.RecordsFlag, result.LogRecords);
        result.LogRecords.SetSize(0);
      }
      if (s.ErrorCount() > 0) Journal(services, 302, target.ID, std::to_string(s.ErrorCount()));
      else Journal(services, 301, target.ID, "");
      s.SyncFinished();
      s.CycleEnded(true);
    });
    if (!found) return;
  } catch (const std::exception& e) {
    std::string text = FailureText(link, e);
    Journal(services, 303, target.ID, text);
    link.Close();
    link.Pause(TServerSyncSystem::kDisconnectPause);
    WithSystem(services, target, [&](TServerSyncSystem& s) {
      s.SyncFailed(text, result);
      s.CycleEnded(false);
    });
  }
}

void RelaySyncConfig(const TSyncTarget& target, TSyncServices& services, const TBufferProtocol& request,
                     TBufferProtocol& reply, const std::function<bool()>& waiting) {
  TSyncLink& link = *target.Link;
  std::unique_lock<std::timed_mutex> io(link.Io, std::defer_lock);
  // A running cycle ends within its time-outs; the stop need not wait for it.
  while (!io.try_lock_for(std::chrono::milliseconds(50))) {
    if ((waiting && waiting()) || link.Cancelled()) throw EDisplayError("Sync system is offline!");
  }
  WithSystem(services, target, [](TServerSyncSystem& s) { s.NoteConnectAttempt(); });
  try {
    link.Open(target.Host, target.Port, target.Password, target.ID);
  } catch (const std::exception& e) {
    std::string text = FailureText(link, e);
    WithSystem(services, target, [&](TServerSyncSystem& s) { s.ConnectFailed(text); });
    throw EDisplayError("Sync system is offline!");
  }
  {
    plat::OnFailure undo("Undoing RelaySyncConfig", [&] { link.Close(); });
    TSyncClientProtocol& p = link.Protocol;
    TBufferProtocol& params = p.StartCommand("Config");
    TCommandScope scope(p);
    params.WriteRemainder(request, false);
    p.ExecuteCommand(&reply);
    scope.End();
  }
  link.Close();
}
