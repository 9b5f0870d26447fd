#pragma once
// What the monitor server asks of the service's data module: the mode's
// login, the settings, plan and objects a connection gets, and the alarm and
// arming commands. Every hook runs on the connection's thread; a hook that
// raises answers the command with 500 and the error's text (a login failure
// with the "500-Error" lines), so failure texts travel as exceptions.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TContextLightClient;
class TCustomSysObject;

// The values that GetSettings reports, in its order.
struct TClientSettings {
  std::string StationId;
  bool AutoStart = true;
  bool ConfirmNewAlarm = true;
  bool StopScreensaver = true;
  bool PopupAlarms = true;
  bool AlarmSound = true;
  bool PreventExit = false;
  int32_t DrawingVersion = -1;  // -1: not in the drawing cache
};

struct TMonitorHooks {
  // Identifies the monitor from IdText, UserName and PeerAddress: links its
  // station (Static mode: TContextLightClient::SetStation, UserId -1,
  // InitDepartmentId, FullName) or looks up the employee (Dynamic mode).
  // Raises with the failure text ("Station disabled", ...).
  std::function<void(TContextLightClient&)> Login;
  // The connection ends, or its login failed: unlink a station it may hold.
  std::function<void(TContextLightClient&)> Logout;
  // After every Poll, also a failed one: bring the station's State up to date.
  std::function<void(TContextLightClient&)> PollDone;
  // Object statuses, which Poll sends after the queued events: the data of
  // the next 207 for the connection, or none.
  std::function<std::shared_ptr<const std::string>(TContextLightClient&)> TakeStatus;
  // Poll waits after its 200: true when the connection is woken by the next
  // status it may see (Connection().Wake()), false when one is there already.
  std::function<bool(TContextLightClient&)> WaitForStatus;
  // Without it: the station's options and number (Static) or the login ID and
  // the default options (Dynamic), drawing version -1.
  std::function<TClientSettings(TContextLightClient&)> Settings;
  // The plan bytes for the connection; none for length 0. The bytes stay
  // valid while the transfer holds them, whatever the cache does meanwhile.
  std::function<std::shared_ptr<const std::string>(TContextLightClient&)> Background;
  // Calls Visit, under the data module's locks, for every object the
  // connection may see, in object list order; returns the ID of the station
  // linked to the connection (-1 for none). Visit must not block.
  std::function<int32_t(TContextLightClient&, const std::function<void(TCustomSysObject&)>& visit)> VisitClients;
  // Raises the global alarm for the monitor's Alarm command.
  std::function<void(TContextLightClient&, const std::string& text)> Alarm;
  // Cancels the arming of a partition that VisitClients offers the connection.
  std::function<void(TContextLightClient&, int32_t partitionId)> DisarmPartition;
  // A served monitor file whose version cannot be read (the service's
  // warning log; the debug log without it).
  std::function<void(const std::string& text)> LogWarning;
};
