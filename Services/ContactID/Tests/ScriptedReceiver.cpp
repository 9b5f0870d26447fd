#include "ScriptedReceiver.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "Clock.h"
#include "NetError.h"

// --- recording ---

void TScriptedReceiver::Record(const char* data, size_t n, uint64_t at) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    for (size_t i = 0; i < n; ++i) received_.push_back({static_cast<uint8_t>(data[i]), at});
  }
  changed_.notify_all();
}

void TScriptedReceiver::NoteSend(uint64_t at) {
  std::lock_guard<std::mutex> hold(mutex_);
  sends_.push_back(at);
}

void TScriptedReceiver::NoteHangup() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    hung_up_ = true;
  }
  changed_.notify_all();
}

bool TScriptedReceiver::WaitForHangup(uint32_t timeout_ms) const {
  std::unique_lock<std::mutex> hold(mutex_);
  return changed_.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] { return hung_up_; });
}

std::vector<TReceivedByte> TScriptedReceiver::Received() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return received_;
}

size_t TScriptedReceiver::ReceivedCount() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return received_.size();
}

std::vector<uint64_t> TScriptedReceiver::SendTimes() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return sends_;
}

bool TScriptedReceiver::WaitForReceived(size_t n, uint32_t timeout_ms) const {
  std::unique_lock<std::mutex> hold(mutex_);
  return changed_.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] { return received_.size() >= n; });
}

// --- in process ---

class TInProcessReceiver::TChannel : public TCustomChannel {
 public:
  TChannel(TInProcessReceiver& owner, TChannelClock& clock) : TCustomChannel(&clock), owner_(owner) {}
  void SetAddress(const std::string& text) override { StoreAddress(text); }

 protected:
  bool DoOpen() override { return true; }
  void DoClose() override {}
  int32_t DoRead(void* buffer, int32_t count) override {
    std::lock_guard<std::mutex> hold(owner_.mutex_);
    int32_t n = 0;
    auto* out = static_cast<char*>(buffer);
    while (n < count && !owner_.pending_.empty()) {
      out[n++] = owner_.pending_.front();
      owner_.pending_.pop_front();
    }
    return n;
  }
  void DoWrite(const void* buffer, int32_t count) override {
    if (owner_.fail_writes) throw std::runtime_error("Line broken");
    owner_.Record(static_cast<const char*>(buffer), static_cast<size_t>(count), clock().TickCount());
  }
  void DoPurge(bool input, bool) override {
    std::lock_guard<std::mutex> hold(owner_.mutex_);
    if (input) owner_.pending_.clear();
  }

 private:
  TInProcessReceiver& owner_;
};

TInProcessReceiver::TInProcessReceiver(TChannelClock& clock)
    : clock_(clock), channel_(std::make_unique<TChannel>(*this, clock)) {
  channel_->Open();
}

TInProcessReceiver::~TInProcessReceiver() = default;

TCustomChannel& TInProcessReceiver::Channel() { return *channel_; }

void TInProcessReceiver::Send(const std::string& bytes) {
  NoteSend(clock_.TickCount());
  std::lock_guard<std::mutex> hold(mutex_);
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
}

// --- pseudo-terminal ---

TPtyReceiver::TPtyReceiver() {
  char tmpl[] = "/tmp/zk-cid-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  folder_ = tmpl;
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
    throw std::runtime_error("no pseudo-terminal");
  std::filesystem::create_symlink(ptsname(master_), folder_ + "/COM1");
  reader_ = std::thread([this] { ReadLoop(); });
}

TPtyReceiver::~TPtyReceiver() {
  stop_ = true;
  reader_.join();
  close(master_);
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

void TPtyReceiver::ReadLoop() {
  // The master reads "hung up" while no slave is open: before the computer
  // opened the port that is the idle state, after it sent something it is
  // the computer closing the port.
  bool heard = false;
  while (!stop_) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    ssize_t n = -1;
    if ((p.revents & POLLIN) != 0) {
      char buf[256];
      n = read(master_, buf, sizeof buf);
      if (n > 0) {
        Record(buf, static_cast<size_t>(n), plat::Clock::Milliseconds());
        heard = true;
        continue;
      }
    }
    if (heard) NoteHangup();
    heard = false;
    usleep(5000);
  }
}

void TPtyReceiver::Send(const std::string& bytes) {
  NoteSend(plat::Clock::Milliseconds());
  if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("pty write failed");
}

// --- loopback TCP ---

TTcpReceiver::TTcpReceiver() {
  listener_.Listen("127.0.0.1", 0, 4);
  server_ = std::thread([this] { Serve(); });
}

TTcpReceiver::~TTcpReceiver() {
  stop_ = true;
  listener_.Interrupt();
  server_.join();
}

std::string TTcpReceiver::Address() const { return "127.0.0.1:" + std::to_string(listener_.Port()); }

void TTcpReceiver::Serve() {
  while (!stop_) {
    bool open;
    {
      std::lock_guard<std::mutex> hold(socket_mutex_);
      open = socket_.IsOpen();
    }
    if (!open) {
      plat::Socket caller = listener_.Accept(50);
      if (!caller.IsOpen()) continue;
      std::lock_guard<std::mutex> hold(socket_mutex_);
      socket_ = std::move(caller);
      ++connections_;
      connected_.notify_all();
      continue;
    }
    if (drop_) {
      std::lock_guard<std::mutex> hold(socket_mutex_);
      socket_.Close();
      drop_ = false;
      connected_.notify_all();
      continue;
    }
    // Only this thread replaces or closes the socket, so it stays valid
    // while it is waited on without the lock.
    if (socket_.Wait(20) != plat::WaitResult::kReadable) continue;
    std::lock_guard<std::mutex> hold(socket_mutex_);
    try {
      char buf[256];
      size_t n = socket_.ReadAvailable(buf, sizeof buf);
      if (n > 0) Record(buf, n, plat::Clock::Milliseconds());
    } catch (const std::exception&) {
      socket_.Close();  // the computer hung up; wait for the next call
      NoteHangup();
    }
  }
}

bool TTcpReceiver::WaitConnected(uint32_t timeout_ms) {
  std::unique_lock<std::mutex> hold(socket_mutex_);
  return connected_.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] { return socket_.IsOpen(); });
}

int TTcpReceiver::Connections() {
  std::lock_guard<std::mutex> hold(socket_mutex_);
  return connections_;
}

void TTcpReceiver::Send(const std::string& bytes) {
  std::unique_lock<std::mutex> hold(socket_mutex_);
  if (!connected_.wait_for(hold, std::chrono::seconds(10), [&] { return socket_.IsOpen(); }))
    throw std::runtime_error("nobody connected to the scripted receiver");
  NoteSend(plat::Clock::Milliseconds());
  socket_.SendAll(bytes.data(), bytes.size(), 5000);
}

void TTcpReceiver::Drop() {
  std::unique_lock<std::mutex> hold(socket_mutex_);
  drop_ = true;
  connected_.wait_for(hold, std::chrono::seconds(5), [&] { return !drop_; });
}
