#pragma once
// Turns SIGINT, SIGTERM and SIGHUP into calls on one thread of our own, so
// that a stop request never runs in a signal handler.

#include <signal.h>

#include <functional>
#include <thread>

namespace plat {

class SignalWatcher {
 public:
  using Handler = std::function<void(int signo)>;

  // Blocks the three signals in the calling thread, so threads it starts
  // afterwards inherit the block, and starts the thread that calls handler
  // once per signal received. Construct it on the main thread before any
  // other thread starts. Raises std::system_error when it cannot start.
  explicit SignalWatcher(Handler handler);
  // Stops the thread and restores the calling thread's signal mask.
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

 private:
  void Loop();

  Handler handler_;
  sigset_t old_mask_;
  int signal_fd_ = -1;
  int wake_fd_ = -1;  // an eventfd that ends the loop
  std::thread thread_;
};

}  // namespace plat
