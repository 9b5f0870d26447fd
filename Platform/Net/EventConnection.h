#pragma once
// One connection of an EventServer: a line protocol over a non-blocking
// socket. The server's I/O thread reads and splits lines; the connection's
// hooks run on a worker, one after the other ("the strand"), never two at
// once for one connection. Lines end with LF (a CR before it is dropped);
// WriteLine adds CR LF.
//
// Writes never block the I/O threads: what the socket does not take at once
// is kept and sent when the peer reads. A writer on a worker waits while more
// than kHighWater bytes are pending; output that makes no progress for the
// write time-out closes the connection.
//
// A hook may park the strand (a long poll): the next line from the peer ends
// the wait silently, Wake() or the time limit end it by writing a line.
//
// Thread rules: Write*, Wake, Disconnect and the accessors from any thread;
// SetReadTimeout and Park from the connection's own hooks.

#include <any>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "Mutex.h"
#include "NetError.h"
#include "Socket.h"

namespace plat {

class EventLoop;

class EventConnection : public std::enable_shared_from_this<EventConnection> {
 public:
  static constexpr size_t kDefaultMaxLine = 16384;
  // Pending output above which a writer on a worker waits for the peer.
  static constexpr size_t kHighWater = 1 << 20;
  // Pending output above which the strand runs no further command.
  static constexpr size_t kPauseMark = 256 * 1024;
  // Lines read ahead of the strand before reading pauses.
  static constexpr size_t kMaxQueuedLines = 256;

  EventConnection(Socket socket, EventLoop& loop, size_t max_line);
  EventConnection(const EventConnection&) = delete;
  EventConnection& operator=(const EventConnection&) = delete;

  // Time without a line (while the strand is idle and not parked) after
  // which the idle hook runs; kInfinite = none.
  uint32_t ReadTimeout() const { return read_timeout_.load(); }
  void SetReadTimeout(uint32_t ms) { read_timeout_.store(ms); }
  // Time that pending output may go without progress before the
  // connection is closed.
  void SetWriteTimeout(uint32_t ms) { write_timeout_.store(ms); }

  // Writes text followed by CR LF / raw bytes. Throws SocketError when the
  // connection is broken, or when a waiting writer's time-out passes.
  void WriteLine(const std::string& text);
  void Write(const void* data, size_t n);

  // Ends the strand's current hook in a wait: a line from the peer ends it
  // without output, Wake() or timeout_ms end it by writing wake_line.
  // Returns false (and does not park) when a line is already waiting.
  bool Park(uint32_t timeout_ms, const std::string& wake_line);
  // Ends a parked wait with its line. Any thread; never blocks on the peer.
  // The line is sent by the connection's I/O thread, so that waking many
  // connections costs the waker no system call per connection.
  void Wake();

  // Asks the connection to end: the strand finishes its hook, runs the
  // disconnect hook, pending output is flushed (within the write time-out)
  // and the socket closes. Any thread.
  void Disconnect();
  bool DisconnectRequested() const { return disconnect_.load(); }

  // A favoured connection's strand runs ahead of the others' (see
  // EventServer::favour_new). Any thread.
  void SetFavoured(bool on) { favoured_.store(on); }
  bool Favoured() const { return favoured_.load(); }

  const std::string& PeerAddress() const { return peer_address_; }
  uint16_t PeerPort() const { return peer_port_; }
  int Fd() const { return socket_.Fd(); }

  // Free for the owner of the server: per-connection state.
  std::any data;

 private:
  friend class EventLoop;
  friend class EventServer;

  enum class ItemKind { kConnect, kLine, kIdle, kEnd, kTooLong, kWriteStalled };
  struct Item {
    ItemKind kind;
    std::string text;
  };

  // Under mu_: appends and sends what the socket takes now.
  void WriteLocked(const char* data, size_t n) REQUIRES(mu_);
  // Under mu_: sends pending output; false when the socket failed.
  bool FlushLocked() REQUIRES(mu_);
  // Under mu_: true when a strand that waited for the peer to read may run
  // again (the output is down, or the connection is ending).
  bool ResumeLocked() REQUIRES(mu_);
  // Under mu_: queues an item for the strand (urgent ones first); true when
  // the strand must be scheduled.
  bool PushLocked(Item item, bool urgent = false) REQUIRES(mu_);
  // Under mu_: ends a parked wait and tells the server's wait-end hook.
  void UnparkLocked() REQUIRES(mu_);

  Socket socket_;
  EventLoop& loop_;
  const size_t max_line_;
  std::string peer_address_;
  uint16_t peer_port_ = 0;
  std::atomic<uint32_t> read_timeout_{kInfinite};
  std::atomic<uint32_t> write_timeout_{30000};
  std::atomic<bool> disconnect_{false};
  std::atomic<bool> favoured_{false};

  std::string in_;  // I/O thread only: received, not yet a line

  TMutex mu_;
  std::condition_variable drained_;
  std::deque<Item> items_ GUARDED_BY(mu_);  // for the strand, in order
  bool busy_ GUARDED_BY(mu_) = false;  // the strand is scheduled or running
  bool parked_ GUARDED_BY(mu_) = false;
  uint64_t park_deadline_ = 0;
  std::string wake_line_;
  uint64_t idle_since_ GUARDED_BY(mu_) = 0;  // the strand went idle
  std::string out_ GUARDED_BY(mu_);  // not yet sent
  size_t out_pos_ = 0;
  uint64_t out_progress_ GUARDED_BY(mu_) = 0;  // last time output moved
  bool want_out_ GUARDED_BY(mu_) = false;  // EPOLLOUT is armed
  bool registered_ GUARDED_BY(mu_) = false;  // in the loop's epoll set
  bool flush_queued_ GUARDED_BY(mu_) = false;  // waits in the loop's flush list
  bool waiting_output_ GUARDED_BY(mu_) = false;  // the strand (still busy) waits for the peer to read
  bool reading_ GUARDED_BY(mu_) = true;  // EPOLLIN is armed
  // No more input (end, error, too long). Written on the loop thread under
  // mu_ and read there without it; other threads read it under mu_.
  bool read_end_ = false;
  bool broken_ GUARDED_BY(mu_) = false;  // a send failed
  bool ended_ GUARDED_BY(mu_) = false;  // the disconnect hook ran; close when flushed
  bool closed_ GUARDED_BY(mu_) = false;  // removed from the loop
};

}  // namespace plat
