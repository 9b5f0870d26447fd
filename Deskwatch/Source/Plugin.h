#pragma once
// The host object through which plan controls reach the main window: whether
// the monitor is online now. It owns the TZelClient host, which the plan
// view gives its scheme navigation. Main thread only.

#include <functional>

class TConnectThread;

class TZelClient {};

class TPlugin {
 public:
  // Thread: the main window's connection thread at the time of asking
  // (nullptr when none runs).
  explicit TPlugin(std::function<const TConnectThread*()> thread) : thread_(std::move(thread)) {}

  // True when a connection thread runs and reports online.
  bool IsOnline() const;
  TZelClient& ZelClient() { return zel_client_; }

 private:
  std::function<const TConnectThread*()> thread_;
  TZelClient zel_client_;
};
