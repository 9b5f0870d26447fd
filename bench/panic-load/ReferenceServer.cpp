#include "ReferenceServer.h"

#include <vector>

#include "MonitorProtocol.h"
#include "NetError.h"
#include "ZelKorCmdTCPServer.h"

namespace {
constexpr uint64_t kListenerToken = 0;
constexpr uint64_t kWakeToken = 1;

// Replies framed as the service frames them.
std::string Reply(int code, const std::string& text) { return TZelKorCmdTCPServer::ReplyBytes(code, text); }

const std::string kGreeting = Reply(monitor::kReplyOk, std::string(monitor::kTextHello) + "\n" + monitor::kTextVersion +
                                                           " 0.0\n" + monitor::kTextSendId);
const std::string kSendName = Reply(monitor::kReplyOk, monitor::kTextSendName);
const std::string kWelcome = Reply(monitor::kReplyOk, monitor::kTextWelcome);
const std::string kOk = Reply(monitor::kReplyOk, monitor::kTextOk);
const std::string kNewEvent = Reply(monitor::kReplyNewEvent, monitor::kTextNewEvent);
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
          Send(peer, kGreeting);
        }
      } else if (r.token == kWakeToken) {
        wake_.Reset();
        if (alarm_pending_.exchange(false))
          for (auto& [token, peer] : peers_)
            if (peer.waiting) {
              peer.waiting = false;
              Send(peer, kNewEvent);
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
      Send(peer, kSendName);
    } else if (peer.step == 1) {
      peer.step = 2;
      Send(peer, kWelcome);
    } else if (line == monitor::kCommandPoll) {
      std::string alarm;
      {
        std::lock_guard<std::mutex> lock(mu_);
        alarm = alarm_;
      }
      if (!alarm.empty()) {
        Send(peer, Reply(monitor::kReplyAlarm, alarm));
      } else {
        Send(peer, kOk);
        peer.waiting = true;
      }
    } else {
      Send(peer, kOk);
    }
  }
  return true;
}
