#pragma once
// The thread that holds a service's one connection with the core server: it
// connects and logs in through its hooks, then waits on the socket and on
// queued work (at most PollInterval), sends queued commands and events, reads
// replies and batches of relayed commands and events into two queues, sends a
// keepalive after KeepaliveInterval without commands, and reconnects after a
// failure (10 s apart, 60 s from the sixth failure in a row; 10-19 s after a
// lost connection). Every interval is read through plat::Clock.
//
// Several commands may await their replies at once; a reply is paired with
// its command by command ID. So a command that the core (or the service it
// relays to) leaves unanswered costs that command only: it times out alone,
// and a late reply to it is read whole and dropped. A reply of a kind without
// a known layout discards all input received so far and fails the command it
// names. Once connected, only an unanswered keepalive, a frame that stalls or
// announces a length past the caps, or a malformed batch ends the connection
// (a login or load that fails ends its attempt). The IDs of
// commands awaiting a reply, or timed out less than CommandTimeout ago, are
// never used twice at once.
//
// Threads and locks: this thread alone uses the socket, under the client's
// lock. Other threads queue items (Enqueue) and wait for their commands. Lock
// order: client, then the queue lock, then the incoming lock; no lock is held
// while a hook or handler runs, except the client's around login and loading.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Mutex.h"
#include "ConnectionProtocol.h"
#include "CoreMessages.h"
#include "ServiceCommand.h"
#include "ServiceCommander.h"
#include "Waker.h"
#include "ZelKorTCPClient.h"

class TCoreConnection {
 public:
  enum : uint8_t { kDisconnected = 0, kWaiting = 1, kTcpConnected = 2, kLoggingIn = 3, kLoggedIn = 4, kConnected = 5 };

  // The client is not owned and must outlive the connection.
  explicit TCoreConnection(TZelKorTCPClient& client);
  // Stops the thread (sending "Quit" when connected).
  ~TCoreConnection();
  TCoreConnection(const TCoreConnection&) = delete;
  TCoreConnection& operator=(const TCoreConnection&) = delete;

  // Settings: set before Start().
  std::string Host = "127.0.0.1";
  uint16_t Port = 4700;
  uint32_t PollInterval = 300;
  bool RegisterEventsOnConnect = false;
  // The limits below may also be changed while the link runs; each applies
  // from the next keepalive, command or frame on.
  std::atomic<uint32_t> KeepaliveInterval{30000};  // of silence before "Keepalive"
  std::atomic<uint32_t> KeepaliveTimeout{20000};   // reply limit of "Keepalive"
  // Reply limit of every other command, and how long the ID of a command
  // that timed out stays taken for its late reply.
  std::atomic<uint32_t> CommandTimeout{60000};
  std::atomic<uint32_t> FrameTimeout{20000};  // a started frame must arrive whole within this
  // Wait between attempts, and the wait from the sixth failure in a row on.
  std::atomic<int32_t> RetryInterval{10000};
  int32_t BaseRetryInterval = 10000;
  int32_t LongRetryInterval = 60000;

  // Hooks, all run on this thread. OnLogin is required; it performs the
  // login exchange on the fresh connection (see CoreLogin).
  std::function<bool()> OnBeforeConnect;
  std::function<bool(TConnectionProtocol&)> OnLogin;
  std::function<bool()> OnConnected;
  // After every end of a connection and every failed attempt; null = none.
  std::function<void(const std::exception*)> OnDisconnected;
  // Trace hooks around every outgoing command except "Keepalive" (any thread).
  std::function<void(const std::string&)> OnCommandStarted;
  std::function<void()> OnCommandFinished;
  // Around the handling of an incoming command (service thread).
  std::function<void(TZelCommand&)> OnCommandStart, OnCommandEnd;
  // Failures worth a crash report (handler faults); null = debug log only.
  std::function<void(const std::exception&)> OnCrashReport;

  // Starts the thread.
  void Start();
  // Ends the thread and waits for it; a connected link sends "Quit" first.
  void Stop();

  uint8_t State() const { return state_; }
  bool IsConnected() const { return state_ == kConnected; }
  int32_t FailCount() const { return fail_count_; }
  // The wait before the latest connection attempt, in clock ms (for tests
  // and diagnostics).
  uint32_t LastRetryWait() const { return last_retry_wait_; }
  bool Terminated() const { return terminated_; }
  // True while OnDisconnected runs for the failure that ends the thread (one
  // that is not retried, or "Connecting aborted!"); a failed attempt that a
  // stop overtakes is retried, so it never reads as the ending.
  bool Ending() const { return ending_; }
  bool DisconnectRequested() const { return disconnect_requested_; }
  const std::string& DisconnectMessage() const { return disconnect_message_; }

  // The commander with target 0 (the core server).
  TServiceCommander& DefaultCommander() { return default_commander_; }

  // Queues a built command (the caller keeps it) or event (the link takes
  // it). Raises EDisplayError "Not connected!" below the logging-in state.
  // On this thread the queue is sent at once and the command's reply (or its
  // time-out) awaited before Enqueue returns.
  void Enqueue(TServiceCommand* command);
  void Enqueue(std::unique_ptr<TServiceEvent> event);
  // Waits until the command is answered. A sent command past its time-out is
  // aborted (its ID kept for a late reply); one overdue by twice its time-out
  // and still queued (never picked up) is given up.
  void WaitAnswered(TServiceCommand* command);
  // Takes an unanswered command out of the queue or out of the commands
  // awaiting a reply; waits while this thread is sending it.
  void Withdraw(TServiceCommand* command);

  // Registration tables (call before Start or from the service thread).
  void RegisterCommand(const std::string& name, TZelCommandEvent handler, const void* key = nullptr);
  void RegisterEvent(const std::string& name, uint8_t kind, TZelEventHandler handler, const void* key = nullptr);
  // Byte kind then String name for each registered event, in order.
  void BuildEventRegistration(TBufferProtocol& block) const;

  // Handles the queued incoming events, then commands, on the calling
  // (service) thread; every command is answered with "ReturnCommand".
  void ProcessMessages();
  // The incoming command being handled, or null.
  TZelCommand* CurrentCommand() const { return current_command_; }
  // Queued incoming items (for tests and diagnostics).
  size_t IncomingCommandCount();
  size_t IncomingEventCount();
  // Replies read and dropped: late ones to timed-out commands and ones for IDs
  // no command awaits (for tests and diagnostics).
  uint64_t DroppedReplies() const { return dropped_replies_; }
  // Replies of a kind without a known layout, each of which discarded the
  // input received with it (for tests and diagnostics).
  uint64_t DiscardedInputs() const { return discarded_inputs_; }

  // True on this connection's own thread.
  bool IsOwnThread() const { return std::this_thread::get_id() == thread_id_.load(); }

 private:
  struct OutItem {
    TServiceCommand* command = nullptr;
    std::unique_ptr<TServiceEvent> event;
  };

  void Execute();
  bool Connect();
  void PollLoop();
  void ReadIncoming();
  void ReadBatch();
  void SendQueue();
  // Under queue_mu_.
  bool TakeFreeId(TServiceCommand* command) REQUIRES(queue_mu_);
  bool IdInUse(uint8_t id) const REQUIRES(queue_mu_);
  void WaitOwn(TServiceCommand* command);
  void ReadFrame();
  void ReadReply(uint8_t id, uint8_t kind);
  void ExpireCommands();
  void AbortWaiting(std::vector<TServiceCommand*>::iterator it) REQUIRES(queue_mu_);
  void Disconnect(const std::exception* e);
  void FailPending();
  // Disconnect with the failure that ends the thread.
  void End(const std::exception& e);
  void MarkAnswered(TServiceCommand* command);
  void SendEventRegistration();
  bool WaitRetry(uint32_t ms);
  static bool IsRetryable(const std::exception& e);
  void HandleEvent(TZelEvent& event);
  void HandleCommand(std::unique_ptr<TZelCommand> command);

  TZelKorTCPClient& client_;
  std::unique_ptr<TConnectionProtocol> protocol_;
  TServiceCommander default_commander_;

  std::thread thread_;
  std::atomic<std::thread::id> thread_id_{};
  std::atomic<bool> terminated_{false};
  std::atomic<bool> ending_{false};
  std::atomic<uint8_t> state_{kDisconnected};
  std::atomic<int32_t> fail_count_{0};
  int32_t retry_extra_ = 0;
  std::atomic<uint32_t> last_retry_wait_{0};
  uint32_t wait_start_ = 0;
  uint32_t last_activity_ = 0;
  bool was_connected_ = false;

  std::atomic<bool> disconnect_requested_{false};
  std::string disconnect_message_;  // written by the service thread before the flag
  bool disconnect_flag_ = false;
  std::atomic<bool> core_quit_{false};

  plat::Waker wake_;
  TMutex stop_mu_;
  std::condition_variable stop_cv_;

  TMutex queue_mu_;
  std::condition_variable answered_cv_;
  std::deque<OutItem> out_ GUARDED_BY(queue_mu_);
  TServiceCommand* sending_ GUARDED_BY(queue_mu_) = nullptr;
  std::vector<TServiceCommand*> waiting_ GUARDED_BY(queue_mu_);  // sent, awaiting a reply
  std::map<uint8_t, uint32_t> aborted_ids_ GUARDED_BY(queue_mu_);  // ID -> tick it timed out
  std::atomic<uint64_t> dropped_replies_{0};
  std::atomic<uint64_t> discarded_inputs_{0};

  TMutex incoming_mu_;
  std::deque<std::unique_ptr<TZelCommand>> in_commands_ GUARDED_BY(incoming_mu_);
  std::deque<std::unique_ptr<TZelEvent>> in_events_ GUARDED_BY(incoming_mu_);
  uint64_t in_generation_ GUARDED_BY(incoming_mu_) = 0;  // counts emptyings of the queues

  std::vector<TCommandHandler> command_handlers_;
  std::vector<TEventHandler> event_handlers_;
  TZelCommand* current_command_ = nullptr;
};
