#pragma once
// A scripted alarm receiver for the tests: it sends frames as a receiver
// does and records every byte the computer sends back (the acknowledgements)
// with the time it arrived. Three ways to reach it: in process (a channel
// object wired straight to it), over a pseudo-terminal (the serial channel
// opens the slave side) and over loopback TCP (the TCP channel connects to
// it). The pty and TCP receivers read on their own thread, so every byte is
// timed when it comes, whatever the test thread is doing.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ChannelClock.h"
#include "CustomChannel.h"
#include "Listener.h"
#include "Socket.h"

// One byte the computer sent, with the time it arrived (milliseconds on the
// receiver's time line).
struct TReceivedByte {
  uint8_t byte;
  uint64_t at;
};

class TScriptedReceiver {
 public:
  virtual ~TScriptedReceiver() = default;
  // Puts bytes on the line, all at once, and notes when.
  virtual void Send(const std::string& bytes) = 0;

  std::vector<TReceivedByte> Received() const;
  size_t ReceivedCount() const;
  // Waits until at least n bytes came back or timeout_ms (real time) passed.
  bool WaitForReceived(size_t n, uint32_t timeout_ms) const;
  // The times of the Send calls, in order.
  std::vector<uint64_t> SendTimes() const;
  // Waits until the computer hung up (closed the port or the connection)
  // after sending; every byte it sent before has arrived by then.
  bool WaitForHangup(uint32_t timeout_ms) const;

 protected:
  void Record(const char* data, size_t n, uint64_t at);
  void NoteSend(uint64_t at);
  void NoteHangup();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<TReceivedByte> received_;
  std::vector<uint64_t> sends_;
  bool hung_up_ = false;
};

// Reached in process: Channel() is a byte channel whose reads take what the
// receiver sent and whose writes the receiver records, timed by Clock.
class TInProcessReceiver : public TScriptedReceiver {
 public:
  explicit TInProcessReceiver(TChannelClock& clock);
  ~TInProcessReceiver() override;
  void Send(const std::string& bytes) override;
  // Open once made.
  TCustomChannel& Channel();
  // The channel's writes fail (a broken line).
  std::atomic<bool> fail_writes{false};

 private:
  class TChannel;
  TChannelClock& clock_;
  std::mutex mutex_;
  std::deque<char> pending_;
  std::unique_ptr<TChannel> channel_;
};

// Reached over a pseudo-terminal: a serial channel with DevicePattern
// Pattern() opens the slave as port 1.
class TPtyReceiver : public TScriptedReceiver {
 public:
  TPtyReceiver();
  ~TPtyReceiver() override;
  // Frames go out only once the port is open: before that the slave's line
  // discipline would echo them back.
  void Send(const std::string& bytes) override;
  std::string Pattern() const { return folder_ + "/COM{port}"; }

 private:
  void ReadLoop();
  std::string folder_;
  int master_ = -1;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

// Reached over loopback TCP: a TCP channel with address Address() connects
// to it. One connection at a time; a new one replaces the old.
class TTcpReceiver : public TScriptedReceiver {
 public:
  TTcpReceiver();
  ~TTcpReceiver() override;
  // Waits (bounded) for the computer to connect, then sends.
  void Send(const std::string& bytes) override;
  std::string Address() const;
  // True once a connection was accepted (waits up to timeout_ms).
  bool WaitConnected(uint32_t timeout_ms);
  // Connections accepted so far.
  int Connections();
  // Closes the current connection, as a receiver that restarts does; waits
  // (bounded) until it is closed.
  void Drop();

 private:
  void Serve();
  plat::Listener listener_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> drop_{false};
  std::mutex socket_mutex_;
  std::condition_variable connected_;
  plat::Socket socket_;
  int connections_ = 0;
  std::thread server_;
};
