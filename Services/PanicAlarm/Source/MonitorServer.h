#pragma once
// The command server on the clients port that desktop monitors speak to: an
// event server (a few I/O threads, a small pool of workers) runs for each
// connection, one step after the other, the login dialogue, then Poll,
// Quit, GetBackground, Alarm, GetSettings, Upgrade, GetClients and
// DisarmPartition. Replies are a three-digit code with text lines; some are
// followed by a payload (big-endian 32-bit length, then the bytes). A Poll
// with nothing to answer parks the connection after its 200: the next line
// from the monitor ends the wait, a queued event or the long wait's end
// sends the 208; no thread waits meanwhile.
//
// The server keeps the connection list; the data module reaches the
// connections through it (QueueToClients, ForEachConnection) and serves the
// commands through TMonitorHooks.
//
// Lock order: the object list, then the connection list, then a connection's
// queue. Hooks run without the connection list lock.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ContextLightClient.h"
#include "EventServer.h"
#include "MonitorExecutable.h"
#include "MonitorHooks.h"
#include "MonitorProtocol.h"

class TMonitorServer {
 public:
  // Intervals, in milliseconds on plat::Clock's time line.
  static constexpr uint32_t kLoginReadTimeout = 1000;
  static constexpr uint32_t kReadTimeout = 30000;
  static constexpr uint32_t kPollWait = 60000;
  static constexpr uint32_t kPollStep = 100;
  static constexpr uint32_t kIdleTimeout = 90000;
  // A monitor that takes none of its pending replies for this long is
  // closed: it cannot be reached, and its buffers should not grow.
  static constexpr uint32_t kWriteTimeout = 30000;
  // Descriptors beyond one per monitor (database, core link, logs); Start
  // raises the process's limit to MaxConnections plus these.
  static constexpr size_t kSpareDescriptors = 256;

  TMonitorServer() = default;
  // Stops the server.
  ~TMonitorServer();
  TMonitorServer(const TMonitorServer&) = delete;
  TMonitorServer& operator=(const TMonitorServer&) = delete;

  // Set before Start().
  std::string BindAddress;        // "" = every IPv4 address
  uint16_t Port = monitor::kDefaultPort;  // 0 = any free port (tests)
  bool Dynamic = false;           // clients mode: false Static, true Dynamic
  std::string MonitorExecutable;  // the served monitor file
  size_t MaxConnections = 256;    // callers above it get a 300 reply
  size_t MaxLineLength = plat::EventConnection::kDefaultMaxLine;
  size_t IoThreads = 2;           // threads that read and write the sockets
  uint32_t WriteTimeout = kWriteTimeout;
  uint32_t LoginTimeout = kLoginReadTimeout;  // for each line of the login
  uint32_t IdleTimeout = kIdleTimeout;        // without a Poll, a monitor is closed
  TMonitorHooks Hooks;

  // Listens and serves. Throws plat::SocketError (10048 when the port is taken).
  void Start();
  // Refuses new callers; connections that are open stay.
  void StopListening();
  // Ends every connection and waits for their threads.
  void Stop();
  bool Active() const { return active_; }
  uint16_t BoundPort() const { return server_ ? server_->Port() : 0; }
  // Accepted connections, logged in or not.
  size_t ConnectionCount() { return server_ ? server_->ConnectionCount() : 0; }
  // Threads that run commands now.
  size_t WorkerCount() { return server_ ? server_->WorkerCount() : 0; }

  // The connection list holds logged-in connections. ForEachConnection runs
  // Fn under the list's lock; Fn may queue events but must not block.
  void ForEachConnection(const std::function<void(TContextLightClient&)>& fn);
  std::recursive_mutex& ConnectionListLock() { return list_mu_; }
  // Queues a copy of Data for Only, or for every listed connection.
  void QueueToClients(uint8_t kind, const std::string& data, TContextLightClient* only = nullptr);

  // Without a Settings hook: the station's options (Static) or the default
  // options and login ID (Dynamic). REQUIRES: the linked station cannot be
  // destroyed meanwhile (a Settings hook calls it under the object list lock).
  TClientSettings DefaultSettings(TContextLightClient& context) const;

 private:
  using TCommand = void (TMonitorServer::*)(TContextLightClient&, const std::string&);
  struct TCommandEntry {
    const char* Word;
    TCommand Run;
  };
  static const TCommandEntry kCommands[];

  TContextLightClient& ContextOf(plat::EventConnection& connection);
  void OnConnect(plat::EventConnection& connection);
  // One line of the login dialogue (ID, then name, then the mode's login).
  void LoginLine(TContextLightClient& context, const std::string& line);
  void CompleteLogin(TContextLightClient& context);
  // Unlinks, sends "500-Error" and the text, and closes.
  void RefuseLogin(TContextLightClient& context, const std::string& text);
  void OnLine(plat::EventConnection& connection, const std::string& line);
  void OnIdle(plat::EventConnection& connection);
  void Dispatch(TContextLightClient& context, const std::string& line);
  void IdleCheck(TContextLightClient& context);
  void OnError(plat::EventConnection& connection, const std::exception& error);
  void OnDisconnect(plat::EventConnection& connection);

  void Poll(TContextLightClient& context, const std::string& params);
  void AnswerPoll(TContextLightClient& context);
  void WaitForEvent(TContextLightClient& context);
  // 207 "ID=type" and the status section as the payload, from the event's
  // data (Int32 ID, String type name, status section).
  void ReplyStatus(TContextLightClient& context, const std::string& event);
  void Quit(TContextLightClient& context, const std::string& params);
  void GetBackground(TContextLightClient& context, const std::string& params);
  void Alarm(TContextLightClient& context, const std::string& params);
  void GetSettings(TContextLightClient& context, const std::string& params);
  void Upgrade(TContextLightClient& context, const std::string& params);
  void GetClients(TContextLightClient& context, const std::string& params);
  void DisarmPartition(TContextLightClient& context, const std::string& params);

  // A reply line (or lines), marking the running command as answered.
  void Reply(TContextLightClient& context, int code, const std::string& text);
  // "%s; <what>; ID = %s; %s" to the debug log.
  static void Diagnostic(TContextLightClient& context, const std::string& what);

  // An event server listens once: every Start makes a new one.
  std::unique_ptr<plat::EventServer> server_;
  // The monitor file's version, read again when its time or size changes.
  TOfferedVersion OfferedVersion();
  std::mutex version_mu_;
  bool version_known_ = false;                        // guarded by version_mu_
  std::string version_path_;                          // guarded by version_mu_
  std::filesystem::file_time_type version_stamp_{};  // guarded by version_mu_
  uintmax_t version_size_ = 0;                        // guarded by version_mu_
  TOfferedVersion version_;                           // guarded by version_mu_
  std::recursive_mutex list_mu_;
  std::vector<TContextLightClient*> list_;  // guarded by list_mu_
  std::shared_ptr<std::atomic<bool>> accepting_ = std::make_shared<std::atomic<bool>>(true);
  bool active_ = false;
};
