#include "ReferenceServer.h"

#include <vector>

#include "NetError.h"

namespace {
constexpr uint64_t kListenerToken = 0;
constexpr uint64_t kWakeToken = 1;
}  // namespace

TReferenceServer::TReferenceServer() {
  listener_.Listen("127.0.0.1", 0, 4096);
  poller_.Add(listener_.Fd(), kListenerToken);
  poller_.Add(wake_.Fd(), kWakeToken);
  thread_ = std::thread([this] { Run(); });
}

TReferenceServer::~TReferenceServer() {
  stop_ = true;
  wake_.Set();
  thread_.join();
}

void TReferenceServer::RaiseAlarm(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    alarm_ = text;
  }
  alarm_pending_ = true;
  wake_.Set();
}

void TReferenceServer::Send(Peer& peer, const std::string& bytes) {
  try {
    peer.socket.SendSome(bytes.data(), bytes.size());
  } catch (const plat::NetError&) {
    // Gone: the next read tells.
  }
}

void TReferenceServer::Run() {
  std::vector<plat::Poller::Ready> ready;
  uint64_t next_token = 2;
  while (!stop_) {
    poller_.Wait(ready, 100, 512);
    for (const plat::Poller::Ready& r : ready) {
      if (r.token == kListenerToken) {
        for (plat::Socket s; (s = listener_.TryAccept()).IsOpen();) {
          uint64_t token = next_token++;
          Peer& peer = peers_[token];
          peer.socket = std::move(s);
          poller_.Add(peer.socket.Fd(), token);
          Send(peer, "200-Hello\r\n200-Version 0.0\r\n200 Send ID\r\n");
        }
      } else if (r.token == kWakeToken) {
        wake_.Reset();
        if (alarm_pending_.exchange(false))
          for (auto& [token, peer] : peers_)
            if (peer.waiting) {
              peer.waiting = false;
              Send(peer, "208 New event\r\n");
            }
      } else {
        auto it = peers_.find(r.token);
        if (it != peers_.end() && !Serve(it->second)) {
          poller_.Remove(it->second.socket.Fd());
          peers_.erase(it);
        }
      }
    }
  }
}

bool TReferenceServer::Serve(Peer& peer) {
  char buf[4096];
  size_t got;
  try {
    got = peer.socket.ReadAvailable(buf, sizeof buf);
  } catch (const plat::NetError&) {
    return false;
  }
  peer.in.append(buf, got);
  size_t lf;
  while ((lf = peer.in.find('\n')) != std::string::npos) {
    std::string line = peer.in.substr(0, lf);
    peer.in.erase(0, lf + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    peer.waiting = false;
    if (peer.step == 0) {
      peer.step = 1;
      Send(peer, "200 Send name\r\n");
    } else if (peer.step == 1) {
      peer.step = 2;
      Send(peer, "200 Welcome\r\n");
    } else if (line == "Poll") {
      std::string alarm;
      {
        std::lock_guard<std::mutex> lock(mu_);
        alarm = alarm_;
      }
      if (!alarm.empty()) {
        Send(peer, "201 " + alarm + "\r\n");
      } else {
        Send(peer, "200 Ok\r\n");
        peer.waiting = true;
      }
    } else {
      Send(peer, "200 Ok\r\n");
    }
  }
  return true;
}
