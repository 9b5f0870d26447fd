#pragma once
// The network side of one sync system: the TCP connection to its
// synchronization client and the command layer on it. It is shared (by
// shared_ptr) between the sync system object and the thread that runs a
// cycle or a "Config" relay, so that no one waits on the network while
// holding the object list's lock, and a deleted object cannot pull the
// connection from under a running cycle.
//
// Threads: the holder of Io uses Client and Protocol; Cancel and Cancelled
// from any thread. The state lock guards the socket's opening and closing
// against Cancel, so that a cancel never acts on a reused descriptor.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "Mutex.h"
#include "Exceptions.h"
#include "SyncClientProtocol.h"
#include "ZelKorTCPClient.h"

// The link was cancelled (the service is stopping or the object went away).
class ESyncCancelled : public Exception {
 public:
  ESyncCancelled() : Exception("Synchronization cancelled: the service is stopping") {}
};

class TSyncLink {
 public:
  // Clock milliseconds for the TCP connect and for the whole handshake.
  static constexpr uint32_t kHandshakeTimeout = 5000;
  // Clock milliseconds a "Quit" reply is waited for.
  static constexpr uint32_t kQuitTimeout = 5000;

  TSyncLink() : Protocol(Client) {}
  TSyncLink(const TSyncLink&) = delete;
  TSyncLink& operator=(const TSyncLink&) = delete;

  // One user of the connection at a time (a cycle or a relay).
  std::timed_mutex Io;
  TZelKorTCPClient Client;
  TSyncClientProtocol Protocol;
  uint16_t PeerVersion[3] = {0, 0, 0};

  // REQUIRES: Io held. Connects to Host:Port and runs the handshake:
  // the client's three version numbers, the password, its answer (and
  // reason), then the sync system's identifier. A refusal raises Exception
  // with the client's reason; ESyncCancelled once cancelled.
  void Open(const std::string& host, int32_t port, const std::string& password, int32_t id);
  // REQUIRES: Io held. Says "Quit" when the connection is open (its failure
  // ignored), then closes it.
  void Close();
  bool IsOpen();

  // Waits Ms clock milliseconds, or less once cancelled.
  void Pause(uint32_t ms);
  // Any thread: cuts the connection's reads and sends short and refuses
  // every further Open.
  void Cancel();
  bool Cancelled() const { return cancelled_.load(); }

 private:
  TMutex state_mu_;
  std::condition_variable cancel_cv_;
  std::atomic<bool> cancelled_{false};
};
