#pragma once
// The byte channel over a TCP client connection. The address is host:port.
// The connect is non-blocking by default: one Connect starts it, later ones
// complete it, and the process never has more than 40 connects pending.
// Optionally the streams are enciphered with AES-CFB128 from a random
// initialisation vector that is sent first, in clear.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AesCfbStream.h"
#include "CrtSocket.h"
#include "CustomChannel.h"

class TTCPChannel : public TCustomChannel {
 public:
  // Most connects a process keeps pending; a channel beyond it waits.
  static constexpr int32_t kMaxPendingConnects = 40;

  explicit TTCPChannel(TChannelClock* clock = nullptr);
  // Closes the channel (OnStatus fires when it was not closed).
  ~TTCPChannel() override;

  std::string Host;
  uint16_t Port = 10001;
  // Connect synchronously, waiting up to ConnectTimeout.
  bool Blocking = false;
  // Encipher both streams when a key is set.
  bool Encryption = false;
  // Longest wait of a write for the peer to take more bytes, milliseconds.
  uint32_t SendTimeout = 30000;

  // The key as hex byte pairs with one separator between them,
  // "01-02-...-10". A text that is not such a key of 128, 192 or 256 bits
  // raises Exception and leaves the key unchanged.
  const std::string& EncryptionKey() const { return key_text_; }
  void SetEncryptionKey(const std::string& text);

  // "host:port"; without a colon the text is the port. A port that is not a
  // number in 0..65535 raises Exception and changes nothing.
  void SetAddress(const std::string& text) override;

  // A pending connect is examined on every call, without waiting for the
  // retry interval. While the process has kMaxPendingConnects pending, a
  // failed call moves the next attempt to 3 s later.
  bool Connect(uint32_t retry_interval) override;

  // Starts the stream cipher when Encryption is on and a key is set: sends the
  // vector (rotated by one byte) in clear. Run after every successful open.
  void StartEncryption();

  bool HasPendingConnect() const { return socket_ != nullptr && socket_->HasPendingConnect(); }

  // Key bytes of a key text; raises Exception for a bad pair or length.
  static std::vector<uint8_t> KeyBytes(const std::string& text);

 protected:
  void DoWrite(const void* buffer, int32_t count) override;
  int32_t DoRead(void* buffer, int32_t count) override;
  // Input: reads and discards what is waiting, passing it through the
  // receive stream so that the cipher stays in step with the peer.
  void DoPurge(bool input, bool output) override;
  bool DoOpen() override;
  // Closes the socket (at once after a failed read, write or purge, else
  // after ending the sending side); the socket object serves the next open.
  void DoClose() override;

 private:
  std::unique_ptr<TCrtSocket> socket_;  // made or freed under channel_lock_
  std::string key_text_;
  TAesCfbStream send_stream_;
  TAesCfbStream receive_stream_;
  bool cipher_active_ = false;
};
