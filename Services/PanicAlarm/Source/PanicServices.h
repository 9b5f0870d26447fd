#pragma once
// What the connection, alarm and drawing classes of the panic alarm service
// need from the data module that owns them. The data module fills it once
// before the monitor server starts; tests fill it with their own pieces.
// Every function may be called from any thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "BufferProtocol.h"
#include "LogBuffer.h"
#include "Variant.h"

class TDbContext;
class TMonitorServer;
class TSysObjectList;

struct TPanicServices {
  // Clients mode: false Static (stations), true Dynamic (employees).
  bool Dynamic = false;
  // Not owned; must outlive the classes that use them.
  TMonitorServer* Server = nullptr;
  TDbContext* Db = nullptr;
  // The object list; none while the core link has no list.
  std::function<TSysObjectList*()> ObjectList;

  // The journal (TServiceClient::AddLogRecord and LogEventEx): AddLogRecord
  // queues a row that Writer writes itself.
  std::function<void(std::vector<Variant> values, TLogRecordWriter writer)> AddLogRecord;
  std::function<void(const Variant& targetUserId, int64_t userId, uint16_t eventCode, const Variant& objectId,
                     const Variant& parentObjectId, const std::string& p1)>
      LogEvent;
  // "ClientsUpdate" and other events to the core server (Dynamic mode only).
  std::function<void(const std::string& name, const std::function<void(TBufferProtocol& data)>& build)> Broadcast;
  // A command to the alarm panel service (4): Build writes its parameters;
  // waits at most Timeout ms for the reply and raises on an error reply or a
  // time-out. False (nothing sent) while that service is gone or offline.
  std::function<bool(const std::string& name, const std::function<void(TBufferProtocol& params)>& build,
                     uint32_t timeout)>
      PanelCommand;
  // The user of the core command handled on the calling thread, -1 for none.
  std::function<int64_t()> CommandUser;
  std::function<void(const std::string& text)> LogError;
  std::function<void(const std::string& text)> LogWarning;

  // The six options of automatically created stations and of every monitor
  // in Dynamic mode.
  struct TClientDefaults {
    bool AutoStartup = true;
    bool ConfirmNewAlarm = true;
    bool StopScreensaver = true;
    bool PopupOnAlarm = true;
    bool PlayAlarmSound = true;
    bool PreventExit = false;
  };
  std::function<TClientDefaults()> ClientDefaults;
};
