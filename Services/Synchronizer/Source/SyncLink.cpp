#include "SyncLink.h"

#include "Clock.h"
#include "ScopeGuard.h"
#include "Socket.h"

void TSyncLink::Open(const std::string& host, int32_t port, const std::string& password, int32_t id) {
  if (Cancelled()) throw ESyncCancelled();
  {
    TMutexLock lock(state_mu_);
    Client.Abort();
  }
  // The record keeps an Integer; the TCP port is its low 16 bits.
  plat::Socket socket =
      plat::Socket::Connect(host, static_cast<uint16_t>(port & 0xFFFF), kHandshakeTimeout);
  {
    TMutexLock lock(state_mu_);
    if (Cancelled()) throw ESyncCancelled();
    Client.Adopt(std::move(socket));
  }
  TConnectionProtocol& c = Protocol.Connection();
  c.SetFrameDeadline(kHandshakeTimeout);
  {
    plat::OnFailure undo("Undoing TSyncLink::Open", [&] {
      c.ClearDeadline();
      TMutexLock lock(state_mu_);
      Client.Abort();
    });
    for (uint16_t& v : PeerVersion) v = c.ReadWord();
    c.WriteString(password);
    if (!c.ReadBoolean()) throw Exception(Protocol.ReadCappedString("Refusal reason"));
    c.WriteInteger(id);
  }
  c.ClearDeadline();
}

bool TSyncLink::IsOpen() {
  TMutexLock lock(state_mu_);
  return Client.Connected();
}

void TSyncLink::Close() {
  if (IsOpen() && !Cancelled()) {
    try {
      Protocol.SimpleCommand("Quit", kQuitTimeout);
    } catch (const std::exception&) {
      // The client may close first; the connection ends either way.
    }
  }
  TMutexLock lock(state_mu_);
  Client.Abort();
}

void TSyncLink::Pause(uint32_t ms) {
  TMutexLock lock(state_mu_);
  plat::Clock::WaitFor(cancel_cv_, lock, ms, [this] { return cancelled_.load(); });
}

void TSyncLink::Cancel() {
  TMutexLock lock(state_mu_);
  cancelled_ = true;
  if (Client.Connected()) Client.Socket().Shutdown();
  cancel_cv_.notify_all();
}
