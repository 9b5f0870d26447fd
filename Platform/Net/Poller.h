#pragma once
// An epoll set for a loop that serves many sockets on one thread: register
// descriptors (sockets, listeners, wakers) with a token, then wait for the
// ones that are ready. Level-triggered. One thread waits; Add, Modify and
// Remove from any thread.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat {

class Poller {
 public:
  // Interest bits.
  static constexpr uint32_t kReadable = 1;
  static constexpr uint32_t kWritable = 2;

  struct Ready {
    uint64_t token = 0;
    bool readable = false;  // also at end of stream, on error or hang-up
    bool writable = false;
  };

  // Throws SocketError when no epoll set can be made.
  Poller();
  ~Poller();
  Poller(const Poller&) = delete;
  Poller& operator=(const Poller&) = delete;

  // The descriptor stays the caller's; Remove it before closing it. Throw
  // SocketError on a failure.
  void Add(int fd, uint64_t token, uint32_t interest = kReadable);
  void Modify(int fd, uint64_t token, uint32_t interest);
  void Remove(int fd);

  // Waits up to timeout_ms (plat::Clock time line; 0 = only look) and fills
  // ready with what is ready, at most max_events. Returns the count.
  size_t Wait(std::vector<Ready>& ready, uint32_t timeout_ms, size_t max_events = 1024);

 private:
  int fd_;
  std::vector<char> events_;  // epoll_event array, kept between waits
};

}  // namespace plat
