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
#include <vector>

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
  // Bytes whose replies have been written back to the line.
  uint64_t BytesAnswered() const { return answered_.load(); }

 protected:
  // Feeds received bytes to the adapter and returns its replies.
  std::string Process(const uint8_t* bytes, size_t count);
  TDs2480bSim& adapter_;
  std::mutex lock_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> received_{0};
  std::atomic<uint64_t> answered_{0};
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
//
// With a key the caller must speak the stream cipher: its first 16 bytes
// are the vector, in clear; everything after, the password and the reply
// included, is enciphered in both directions. A caller that sends no vector
// within 5 s is closed.
class TSimTcpServer : public TSimServer {
 public:
  // Port 0: a free one. Key: 16, 24 or 32 bytes, or none for clear text.
  TSimTcpServer(TDs2480bSim& adapter, std::string password, uint16_t port = 0, std::vector<uint8_t> key = {});
  ~TSimTcpServer() override;
  uint16_t Port() const { return listener_.Port(); }
  int Logins() const { return logins_.load(); }
  // Vectors received (one per enciphered connection).
  int Vectors() const { return vectors_.load(); }
  // Bytes received after a vector, and how many of them equalled their clear
  // text (one in 256 does by chance; all do when the caller sends in clear).
  uint64_t CipherBytes() const { return cipher_bytes_.load(); }
  uint64_t CipherBytesAsClear() const { return cipher_bytes_as_clear_.load(); }

 private:
  void Run();
  std::string password_;
  std::vector<uint8_t> key_;
  plat::Listener listener_;
  std::atomic<int> logins_{0};
  std::atomic<int> vectors_{0};
  std::atomic<uint64_t> cipher_bytes_{0};
  std::atomic<uint64_t> cipher_bytes_as_clear_{0};
  std::thread thread_;
};

}  // namespace owsim
