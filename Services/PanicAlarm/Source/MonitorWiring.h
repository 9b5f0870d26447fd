#pragma once
// How the service wires the monitor protocol server to its connections,
// alarms and drawing cache: one place, used by the data module and by the
// tests that run these pieces without the service client.

class TClientConnections;
class TDrawingCache;
class TMonitorServer;
class TPanicAlarms;
struct TPanicServices;

// Sets the server's Login, Logout, PollDone, VisitClients, Alarm,
// DisarmPartition, Settings and Background hooks. REQUIRES: every argument
// outlives the server's connections (stop the server first).
void WireMonitorHooks(TMonitorServer& server, const TPanicServices& services, TClientConnections& connections,
                      TPanicAlarms& alarms, TDrawingCache& drawings);
