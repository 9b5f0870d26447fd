#pragma once
// The base of every service class: its names, its event-log entries, its
// worker thread "Service work" that runs OnExecute, and the control requests
// (stop) that reach the worker.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Mutex.h"
#include "EventLog.h"

// Control request codes.
constexpr uint32_t kServiceControlStop = 1;

class TDDService {
 public:
  TDDService() = default;
  // Stops and waits for a worker that still runs.
  virtual ~TDDService();
  TDDService(const TDDService&) = delete;
  TDDService& operator=(const TDDService&) = delete;

  std::string ServiceName;   // also the unit name and the syslog ident
  std::string DisplayName;   // the unit's description
  std::string Description;
  uint64_t OpenFileLimit = 0;      // the unit's LimitNOFILE=; 0 leaves the system's
  bool AllowPause = false;
  bool AcceptPreShutdown = false;  // systemd sends one SIGTERM for both
  std::string EventLogName = "ZelKor";

  // Runs on the worker thread. It must call ProcessRequests regularly and
  // return once Terminated(). Unassigned, the worker waits for the stop.
  std::function<void(TDDService& sender)> OnExecute;

  // Reports Text to the event log and echoes "LogMessage: " + Text on the
  // console at level 3 (highlighted for errors). Any thread.
  void LogMessage(const std::string& text, plat::EventType type, uint16_t category, uint32_t id);

  // Queues a control request for the worker. Any thread, also before the
  // worker starts: a stop is never lost.
  void PostControl(uint32_t code);
  // Worker thread: handles the queued requests; with wait, first blocks until
  // one is queued.
  void ProcessRequests(bool wait);
  // A stop request has been handled.
  bool Terminated() const { return terminated_.load(); }
  // The service runs as plain threads in a console and reports to no service
  // manager.
  bool DebugMode() const { return debug_mode_; }

  // Host side. REQUIRES: called on the host's thread, before StartWorker.
  void SetDebugMode(bool on) { debug_mode_ = on; }
  // Starts the worker thread; raises std::system_error when it cannot.
  void StartWorker();
  // Waits until the worker thread has ended (nothing when none was started).
  void WaitForWorker();
  // The service's main routine under the dispatcher: runs the worker and
  // waits for it. Never raises.
  void Main(const std::vector<std::string>& args);
  // OnExecute ended with an exception (which went to the event log).
  bool Failed() const { return failed_.load(); }

 private:
  void WorkerBody();

  bool debug_mode_ = false;
  TMutex mutex_;
  std::condition_variable wake_;
  std::deque<uint32_t> controls_ GUARDED_BY(mutex_);
  std::atomic<bool> terminated_{false};
  std::atomic<bool> failed_{false};
  std::thread worker_;
};
