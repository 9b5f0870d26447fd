#pragma once
// The test-control channel of the stand-in core server: a line protocol on a
// second loopback port. Every request is one line; every answer is one line,
// "OK ..." or "ERR text". Requests (service = identifier, HEX = bytes):
//   WAIT service connected|registered|disconnected ms
//   RELAY service user name HEX|- ms      -> OK kind HEX (the ReturnCommand)
//   BATCH service user ms name:HEX ...    -> OK kind:HEX ... (one batch; HEX may be empty)
//   EVENT service|0 kind name HEX|-
//   COREQUIT service|0 flag(0|1) reason...
//   RAW service HEX                       garbage, partial or forged frames
//   ABORT service                         abrupt close
//   FAULT service silence|split on|off
//   RX service / NAMES service / ENDEDNAMES service / LOGINS service / SESSIONS
//                                         (NAMES: "C:Name,E:Name,..." of the live connection)
//   CLIENTSUPDATES service                -> OK update | update ... ("ClientsUpdate"s it read, each
//                                         decoded, or "error: why" when it did not read as framed)
//   OBJECT id                             -> OK record HEX
//   PASSWORD text / REFUSE service [text]
//   PANEL name ok [HEX] | fail text | silent | hold [HEX] / PANELLOG
//   PANELRELEASE                          -> OK n (held answers sent late, oldest first)
//   SHUTDOWN

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "LineServer.h"
#include "ObjectStore.h"
#include "StandInServer.h"

class ControlChannel {
 public:
  ControlChannel(StandInServer& server, ObjectStore& store, std::function<void()> on_shutdown);
  ~ControlChannel() { Stop(); }
  ControlChannel(const ControlChannel&) = delete;
  ControlChannel& operator=(const ControlChannel&) = delete;

  // Listens on host:port (port 0 = any free port).
  void Start(const std::string& host, uint16_t port);
  void Stop() { server_.Stop(); }
  uint16_t Port() const { return server_.Port(); }

  // Runs one request and returns the answer line.
  std::string Execute(const std::string& line);

 private:
  StandInServer& core_;
  ObjectStore& store_;
  std::function<void()> on_shutdown_;
  plat::LineServer server_;
};
