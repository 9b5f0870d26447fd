#pragma once
// The simulated adapter served on real lines for the channel tests: on the
// master side of a pseudo-terminal (standing in for the serial cable), or as
// a TCP bus controller on loopback that asks for its password first and
// answers "OK". Bus time follows the real clock. Tests change devices and
// faults only under Lock().

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "Ds2480bSim.h"
#include "Listener.h"
#include "PseudoTerminal.h"
#include "SerialPort.h"

namespace owsim {

class TSimServer {
 public:
  explicit TSimServer(TDs2480bSim& adapter) : adapter_(adapter) {}
  virtual ~TSimServer() = default;
  std::mutex& Lock() { return lock_; }
  uint64_t BytesReceived() const { return received_.load(); }

 protected:
  // Feeds received bytes to the adapter and returns its replies.
  std::string Process(const uint8_t* bytes, size_t count);
  TDs2480bSim& adapter_;
  std::mutex lock_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> received_{0};
};

// Serves the master descriptor of a pseudo-terminal (not owned) until
// destroyed.
class TSimPtyServer : public TSimServer {
 public:
  TSimPtyServer(TDs2480bSim& adapter, plat::PseudoTerminal& pty);
  ~TSimPtyServer() override;

 private:
  void Run();
  plat::PseudoTerminal& pty_;
  std::thread thread_;
};

// Listens on 127.0.0.1; one connection at a time. A caller that does not
// send the password (half a second of silence ends it), or sends another,
// gets "NO" and is closed.
class TSimTcpServer : public TSimServer {
 public:
  // Port 0: a free one.
  TSimTcpServer(TDs2480bSim& adapter, std::string password, uint16_t port = 0);
  ~TSimTcpServer() override;
  uint16_t Port() const { return listener_.Port(); }
  int Logins() const { return logins_.load(); }

 private:
  void Run();
  std::string password_;
  plat::Listener listener_;
  std::atomic<int> logins_{0};
  std::thread thread_;
};

}  // namespace owsim
