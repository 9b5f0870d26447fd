#include "SimServer.h"

#include <algorithm>
#include <array>
#include <memory>

#include "Clock.h"
#include "NetError.h"
#include "SimCipher.h"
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
    if (!out.empty()) {
      try {
        pty_.Write(out);
      } catch (const plat::SerialError&) {
        // The slave hung up while we answered: the driver sees a lost reply.
      }
    }
    answered_ += in.size();
  }
}

TSimTcpServer::TSimTcpServer(TDs2480bSim& adapter, std::string password, uint16_t port, std::vector<uint8_t> key)
    : TSimServer(adapter), password_(std::move(password)), key_(std::move(key)) {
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
      std::unique_ptr<TSimCipherStream> from_host;
      std::unique_ptr<TSimCipherStream> to_host;
      if (!key_.empty()) {
        uint8_t sent[16];
        peer.ReadExact(sent, sizeof sent, 5000);
        std::array<uint8_t, 16> vector = VectorFromWire(sent);
        from_host = std::make_unique<TSimCipherStream>(key_, vector, false);
        to_host = std::make_unique<TSimCipherStream>(key_, vector, true);
        ++vectors_;
      }
      // Reads what came, deciphered when the cipher runs.
      auto receive = [&](uint8_t* into, size_t max, int timeout_ms) {
        size_t n = peer.ReadSome(into, max, timeout_ms);
        if (from_host) {
          std::vector<uint8_t> wire(into, into + n);
          from_host->Process(into, n);
          uint64_t same = 0;
          for (size_t i = 0; i < n; ++i) same += wire[i] == into[i];
          cipher_bytes_ += n;
          cipher_bytes_as_clear_ += same;
        }
        return n;
      };
      auto send = [&](std::string bytes) {
        if (to_host) to_host->Process(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
        peer.SendAll(bytes.data(), bytes.size(), 1000);
      };
      // The password has no terminator: take what comes until it is long
      // enough or the caller falls silent.
      std::string given;
      uint8_t buffer_in[64];
      while (given.size() < password_.size()) {
        try {
          size_t n = receive(buffer_in, std::min(sizeof buffer_in, password_.size() - given.size()), 500);
          given.append(reinterpret_cast<const char*>(buffer_in), n);
        } catch (const plat::ReadTimeout&) {
          break;
        }
      }
      if (given != password_) {
        send("NO");
        continue;
      }
      send("OK");
      ++logins_;
      uint8_t buffer[256];
      while (!stop_) {
        size_t n = 0;
        try {
          n = receive(buffer, sizeof buffer, 50);
        } catch (const plat::ReadTimeout&) {
          continue;
        }
        std::string out = Process(buffer, n);
        if (!out.empty()) send(out);
        answered_ += n;
      }
    } catch (const plat::NetError&) {
      // The host went away or timed out; wait for the next connection.
    }
  }
}

}  // namespace owsim
