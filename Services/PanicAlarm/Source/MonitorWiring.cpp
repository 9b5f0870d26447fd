#include "MonitorWiring.h"

#include <mutex>
#include <optional>

#include "ClientConnections.h"
#include "DrawingCache.h"
#include "MonitorServer.h"
#include "PanicAlarms.h"
#include "PanicServices.h"
#include "SysObjectList.h"

void WireMonitorHooks(TMonitorServer& server, const TPanicServices& services, TClientConnections& connections,
                      TPanicAlarms& alarms, TDrawingCache& drawings) {
  TMonitorHooks& h = server.Hooks;
  TClientConnections* c = &connections;
  TPanicAlarms* a = &alarms;
  TDrawingCache* d = &drawings;
  h.Login = [c](TContextLightClient& context) { c->Login(context); };
  h.Logout = [c](TContextLightClient& context) { c->Logout(context); };
  h.PollDone = [c](TContextLightClient& context) { c->PollDone(context); };
  h.TakeStatus = [c](TContextLightClient& context) { return c->TakeStatus(context); };
  h.WaitForStatus = [c](TContextLightClient& context) { return c->WaitForStatus(context); };
  h.VisitClients = [c](TContextLightClient& context, const std::function<void(TCustomSysObject&)>& visit) {
    return c->VisitClients(context, visit);
  };
  h.Alarm = [a](TContextLightClient& context, const std::string& text) { a->MonitorAlarm(context, text); };
  h.DisarmPartition = [a](TContextLightClient& context, int32_t id) { a->DisarmPartition(context, id); };
  h.Settings = [&services, &server, c, d](TContextLightClient& context) {
    TClientSettings settings;
    if (services.Dynamic) {
      TPanicServices::TClientDefaults defaults =
          services.ClientDefaults ? services.ClientDefaults() : TPanicServices::TClientDefaults{};
      settings.StationId = context.IdText;
      settings.AutoStart = defaults.AutoStartup;
      settings.ConfirmNewAlarm = defaults.ConfirmNewAlarm;
      settings.StopScreensaver = defaults.StopScreensaver;
      settings.PopupAlarms = defaults.PopupOnAlarm;
      settings.AlarmSound = defaults.PlayAlarmSound;
      settings.PreventExit = defaults.PreventExit;
    } else {
      TSysObjectList& list = c->List();
      TCriticalSectionLock lock(list.CriticalSection());
      settings = server.DefaultSettings(context);
    }
    // The version of the very plan GetBackground sends this connection.
    settings.DrawingVersion = d->GetDrawingVersion(context.DepartmentId());
    return settings;
  };
  h.Background = [d](TContextLightClient& context) -> std::shared_ptr<const std::string> {
    std::optional<TDrawingCache::TDrawing> drawing = d->GetDrawing(context.DepartmentId());
    return drawing ? drawing->Bytes : nullptr;
  };
}
