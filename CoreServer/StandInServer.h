#pragma once
// The stand-in core server: services log in with their identifier and the
// password setting, fetch and publish objects, register for events, relay
// commands to each other ("FFCommand", answered by the target's
// "ReturnCommand" in arrival order) and pass events on. Tests drive it
// through the control operations below: relayed commands with a user
// identifier, events, raw bytes and faults, and reads of what arrived.
// A scriptable alarm panel service (identifier 4) answers "FFCommand"s to 4
// while no real service 4 is connected.
//
// Threads: one listening thread and one reader thread per connection; every
// control operation may run on any thread. Lock order: mu_, then a session's
// write lock.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ConnectionProtocol.h"
#include "Listener.h"
#include "ObjectStore.h"
#include "ZelKorTCPClient.h"

// A request the stand-in refuses; its text goes back to the service.
class ECoreServerError : public Exception {
 public:
  using Exception::Exception;
};

class StandInServer {
 public:
  // What a relayed command came back with.
  struct RelayResult {
    bool answered = false;  // false: time-out or the service went away
    uint8_t kind = 0;       // 0 ok, 1 ok with data, 3 failure
    std::vector<uint8_t> data;  // kind 1: the result; kind 3: the text
    std::string error;          // why it was not answered
  };

  // How the alarm panel stand-in answers one command name. kHold keeps the
  // answer (as kOk would give it) until ReleasePanel: a late reply.
  struct PanelRule {
    enum Mode { kOk, kFail, kSilent, kHold } mode = kOk;
    std::vector<uint8_t> result;  // kOk, kHold: returned as data when not empty
    std::string text;             // kFail: the error text
  };

  explicit StandInServer(ObjectStore& store);
  ~StandInServer();
  StandInServer(const StandInServer&) = delete;
  StandInServer& operator=(const StandInServer&) = delete;

  // Listens on host:port (port 0 = any free port) and starts accepting.
  void Start(const std::string& host, uint16_t port);
  void Stop();
  uint16_t Port() const { return listener_.Port(); }

  // The password services must send; never logged.
  void SetPassword(const std::string& password);
  // Refuses the next logins of a service with Text (empty = accept again).
  void SetRefusal(uint8_t service, const std::string& text);

  // Waits until the service is in the state: "connected" (logged in),
  // "registered" (sent "RegisterForEvents"), "disconnected". Real ms.
  bool WaitFor(uint8_t service, const std::string& state, uint32_t timeout_ms);
  // Relays a command to the service on behalf of User and waits for its
  // "ReturnCommand" (real ms).
  RelayResult Relay(uint8_t service, int64_t user, const std::string& name, const std::vector<uint8_t>& params,
                    uint32_t timeout_ms);
  // Relays several commands in one batch and waits for all their replies.
  std::vector<RelayResult> RelayBatch(uint8_t service, int64_t user,
                                      const std::vector<std::pair<std::string, std::vector<uint8_t>>>& commands,
                                      uint32_t timeout_ms);
  // Delivers an event (service 0 = every connected service). False when not connected.
  bool SendEvent(uint8_t service, uint8_t kind, const std::string& name, const std::vector<uint8_t>& data);
  // Writes raw bytes on the service's connection (garbage, partial frames).
  bool SendRaw(uint8_t service, const std::vector<uint8_t>& bytes);
  // Closes the service's connection abruptly (reset).
  bool AbortSession(uint8_t service);
  // Faults: "silence" (nothing is answered or delivered), "split" (every
  // frame is written byte by byte).
  bool SetFault(uint8_t service, const std::string& fault, bool on);

  // Every byte the service's latest connection sent, login included.
  std::vector<uint8_t> Received(uint8_t service);
  // Frames it sent, as "C:Name" / "E:Name", comma-separated.
  std::string ReceivedNames(uint8_t service);
  // The same for the service's last connection that ended.
  std::string EndedNames(uint8_t service);
  // Every "ClientsUpdate" the service broadcast, decoded (ClientsUpdate.h),
  // or "error: why" for one that did not read as framed (it is not passed on).
  std::vector<std::string> ClientsUpdates(uint8_t service);
  // Logins of the service so far.
  int LoginCount(uint8_t service);
  // "id:logins" of every connected service, comma-separated.
  std::string Sessions();

  void SetPanelRule(const std::string& command, const PanelRule& rule);
  // Commands the panel stand-in received, as "Name:HEX", comma-separated.
  std::string PanelLog();
  // Sends the held answers, oldest first; returns how many went out.
  int ReleasePanel();

 private:
  struct ControlWait;
  struct Session;
  struct Relayed {
    std::weak_ptr<Session> requester;  // a service waiting for the reply
    uint8_t requester_id = 0;                  // its command id
    std::shared_ptr<ControlWait> control;      // or the control channel
  };

  void AcceptLoop();
  void Serve(std::shared_ptr<Session> s);
  bool Login(Session& s);
  void HandleCommand(const std::shared_ptr<Session>& s, uint8_t id, const std::string& name, TBufferProtocol& params);
  void HandleEvent(const std::shared_ptr<Session>& s, const std::string& name, TBufferProtocol& data);
  void HandleReturn(const std::shared_ptr<Session>& s, TBufferProtocol& params);
  void HandleRelay(const std::shared_ptr<Session>& s, uint8_t id, TBufferProtocol& params);
  void Forward(const std::shared_ptr<Session>& from, const std::string& name, const TBufferProtocol& data);
  void EndSession(const std::shared_ptr<Session>& s);
  void Deliver(const Relayed& r, uint8_t kind, const std::vector<uint8_t>& payload);
  std::shared_ptr<Session> Find(uint8_t service);

  static void WriteFrame(Session& s, const TBufferProtocol& frame);
  static void WriteReply(Session& s, uint8_t id, uint8_t kind, const std::vector<uint8_t>& payload);
  static void WritePanelResult(Session& s, uint8_t id, const std::vector<uint8_t>& result);
  static TBufferProtocol CommandBatch(int64_t user, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& commands);
  static TBufferProtocol EventBatch(uint8_t kind, const std::string& name, const uint8_t* data, size_t n);

  ObjectStore& store_;
  plat::Listener listener_;
  std::thread accept_thread_;
  std::atomic<bool> running_{false};

  std::mutex mu_;
  std::condition_variable changed_;                  // a session logged in, registered or ended
  std::string password_;                             // guarded by mu_
  std::map<uint8_t, std::string> refusals_;          // guarded by mu_
  std::map<uint8_t, std::shared_ptr<Session>> sessions_;  // logged-in services; guarded by mu_
  std::vector<std::shared_ptr<Session>> all_;        // every connection with a thread; guarded by mu_
  std::map<uint8_t, int> logins_;                    // guarded by mu_
  std::map<uint8_t, std::vector<uint8_t>> last_rx_;  // bytes of ended connections; guarded by mu_
  std::map<uint8_t, std::string> last_names_;        // guarded by mu_
  std::map<uint8_t, std::vector<std::string>> clients_updates_;  // guarded by mu_
  std::map<std::string, PanelRule> panel_rules_;     // guarded by mu_
  bool panel_enabled_ = false;                       // guarded by mu_
  std::vector<std::string> panel_log_;               // guarded by mu_
  struct HeldReply {
    std::weak_ptr<Session> requester;
    uint8_t id = 0;
    std::vector<uint8_t> result;
  };
  std::vector<HeldReply> panel_held_;                // guarded by mu_
};
