#pragma once
// The binary encoding read and written directly on a TCP client's connection.
// Reads block until the bytes arrive; a frame deadline bounds a whole frame,
// so a peer that stalls inside a frame cannot hold the reader. Lengths that
// the peer announces are checked (at most kMaxLength) before anything is
// allocated. Socket errors, time-outs and closes (plat::NetError) pass to the
// caller unchanged.
//
// No lock: the caller holds the client's lock around each exchange.

#include <cstdint>

#include "BaseProtocol.h"
#include "Socket.h"
#include "ZelKorTCPClient.h"

class TConnectionProtocol : public TBaseProtocol {
 public:
  // Does not own the client, which must outlive the protocol.
  explicit TConnectionProtocol(TZelKorTCPClient& client) : client_(client) {}

  // Sends the bytes at once.
  void WriteData(int32_t size, const void* value) override;
  // Blocks until exactly Size bytes have arrived: within the frame deadline
  // when one is set, else within the client's ReadTimeout.
  void ReadData(int32_t size, void* value) override;
  // With size: an Integer n, then n bytes into Stream. Without size: every
  // byte until the peer closes the connection.
  void ReadStream(TStream& stream, bool withSize) override;
  // Rewinds Stream and sends it whole, its Integer size first when WithSize.
  void WriteStream(TStream& stream, bool withSize) override;

  // Every read from now on must complete within timeout_ms of this call
  // (clock milliseconds), until ClearDeadline().
  void SetFrameDeadline(uint32_t timeout_ms);
  void ClearDeadline() { deadline_set_ = false; }

  TZelKorTCPClient& Client() { return client_; }

 private:
  void CheckConnected(const char* operation) const;
  uint32_t ReadTimeLeft() const;

  TZelKorTCPClient& client_;
  bool deadline_set_ = false;
  uint64_t deadline_start_ = 0;
  uint32_t deadline_ms_ = 0;
};
