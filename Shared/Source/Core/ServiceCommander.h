#pragma once
// Hands out command identifiers for one target: 0 is the core server itself,
// any other number a service the core server relays to ("FFCommand").

#include <atomic>
#include <cstdint>

class TCoreConnection;

class TServiceCommander {
 public:
  // Connection may be null: commands then fail with the missing-link error.
  TServiceCommander(TCoreConnection* connection, uint8_t target) : connection_(connection), target_(target) {}
  TServiceCommander(const TServiceCommander&) = delete;
  TServiceCommander& operator=(const TServiceCommander&) = delete;

  TCoreConnection* Connection() const { return connection_; }
  uint8_t Target() const { return target_; }
  // 1, 2, ... 255, 1, ...: 0 is never used. Any thread.
  uint8_t NextId();

 private:
  TCoreConnection* connection_;
  uint8_t target_;
  std::atomic<uint32_t> counter_{0};
};
