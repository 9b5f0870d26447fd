// Throughput of the stream cipher and of the TCP channel on loopback, and the
// round trip of a short request through ReadBuffer's polling.

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include "AesCfbStream.h"
#include "Listener.h"
#include "NetError.h"
#include "TCPChannel.h"

namespace {

const char kKey[] = "2B-7E-15-16-28-AE-D2-A6-AB-F7-15-88-09-CF-4F-3C";

void BM_CfbStream(benchmark::State& state) {
  std::vector<uint8_t> key = TTCPChannel::KeyBytes(kKey);
  uint8_t iv[16] = {};
  TAesCfbStream stream;
  stream.Start(key.data(), key.size(), iv, true);
  std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x5A);
  for (auto _ : state) {
    stream.Process(data.data(), data.data(), data.size());
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CfbStream)->Arg(1)->Arg(16)->Arg(1024)->Arg(64 * 1024);

// A peer on loopback that sends back whatever arrives, until the channel goes.
class EchoPeer {
 public:
  EchoPeer() {
    listener_.Listen("127.0.0.1", 0);
    thread_ = std::thread([this] {
      plat::Socket peer = listener_.Accept(5000);
      char buf[64 * 1024];
      try {
        while (peer.IsOpen()) {
          size_t n = peer.ReadSome(buf, sizeof buf, 10000);
          peer.SendAll(buf, n, 10000);
        }
      } catch (const plat::NetError&) {
      }
    });
  }
  ~EchoPeer() { thread_.join(); }
  std::string Address() const { return "127.0.0.1:" + std::to_string(listener_.Port()); }

 private:
  plat::Listener listener_;
  std::thread thread_;
};

// Opens a channel to the echo peer. With encryption the echoed bytes are
// deciphered as if the peer had sent them; what they read as is not checked,
// only the cost counts.
void OpenChannel(TTCPChannel& ch, const EchoPeer& peer, bool encrypted) {
  ch.Blocking = true;
  ch.Encryption = encrypted;
  if (encrypted) ch.SetEncryptionKey(kKey);
  ch.SetAddress(peer.Address());
  ch.Open();
  if (encrypted) {
    char iv[16];
    ch.ReadBuffer(iv, 16, 5000, true);  // the vector comes back too
  }
}

void BM_TcpRoundTrip(benchmark::State& state) {
  EchoPeer peer;
  {
    TTCPChannel ch;
    OpenChannel(ch, peer, state.range(0) != 0);
    std::string request(16, 'r'), reply;
    for (auto _ : state) {
      ch.WriteString(request);
      ch.ReadString(16, 5000, true, reply);
    }
  }
}
BENCHMARK(BM_TcpRoundTrip)->Arg(0)->Arg(1)->UseRealTime();

void BM_TcpThroughput(benchmark::State& state) {
  EchoPeer peer;
  {
    TTCPChannel ch;
    OpenChannel(ch, peer, state.range(0) != 0);
    std::string block(256 * 1024, 'b');
    std::string back(block.size(), '\0');
    for (auto _ : state) {
      ch.WriteString(block);
      ch.ReadBuffer(back.data(), static_cast<int32_t>(back.size()), 5000, true);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(block.size()));
  }
}
BENCHMARK(BM_TcpThroughput)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
