#include "SimServer.h"

#include <algorithm>

#include "Clock.h"
#include "NetError.h"
#include "Socket.h"

namespace owsim {

std::string TSimServer::Process(const uint8_t* bytes, size_t count) {
  std::lock_guard<std::mutex> guard(lock_);
  std::string out;
  TSimBus& bus = adapter_.Bus();
  for (size_t i = 0; i < count; ++i) {
    bus.AdvanceTo(plat::Clock::Milliseconds() * 1000);
    adapter_.Feed(bytes[i], out);
  }
  received_ += count;
  return out;
}

TSimPtyServer::TSimPtyServer(TDs2480bSim& adapter, plat::PseudoTerminal& pty)
    : TSimServer(adapter), pty_(pty), thread_([this] { Run(); }) {}

TSimPtyServer::~TSimPtyServer() {
  stop_ = true;
  thread_.join();
}

void TSimPtyServer::Run() {
  while (!stop_) {
    std::string in = pty_.ReadSome(256, 20);
    if (in.empty()) continue;  // nothing yet, or the slave is not open
    std::string out = Process(reinterpret_cast<const uint8_t*>(in.data()), in.size());
    if (out.empty()) continue;
    try {
      pty_.Write(out);
    } catch (const plat::SerialError&) {
      // The slave hung up while we answered: the driver sees a lost reply.
    }
  }
}

TSimTcpServer::TSimTcpServer(TDs2480bSim& adapter, std::string password, uint16_t port)
    : TSimServer(adapter), password_(std::move(password)) {
  listener_.Listen("127.0.0.1", port, 4);
  thread_ = std::thread([this] { Run(); });
}

TSimTcpServer::~TSimTcpServer() {
  stop_ = true;
  listener_.Interrupt();
  thread_.join();
}

void TSimTcpServer::Run() {
  while (!stop_) {
    plat::Socket peer = listener_.Accept(100);
    if (!peer.IsOpen()) continue;
    try {
      // The password has no terminator: take what comes until it is long
      // enough or the caller falls silent.
      std::string given;
      char buffer_in[64];
      while (given.size() < password_.size()) {
        try {
          given.append(buffer_in, peer.ReadSome(buffer_in, std::min(sizeof buffer_in, password_.size() - given.size()), 500));
        } catch (const plat::ReadTimeout&) {
          break;
        }
      }
      if (given != password_) {
        peer.SendAll("NO", 2, 1000);
        continue;
      }
      peer.SendAll("OK", 2, 1000);
      ++logins_;
      uint8_t buffer[256];
      while (!stop_) {
        size_t n = 0;
        try {
          n = peer.ReadSome(buffer, sizeof buffer, 50);
        } catch (const plat::ReadTimeout&) {
          continue;
        }
        std::string out = Process(buffer, n);
        if (!out.empty()) peer.SendAll(out.data(), out.size(), 1000);
      }
    } catch (const plat::NetError&) {
      // The host went away or timed out; wait for the next connection.
    }
  }
}

}  // namespace owsim
