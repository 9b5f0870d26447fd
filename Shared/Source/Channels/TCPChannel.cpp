#include "TCPChannel.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <thread>

#include "ChannelText.h"

namespace {

constexpr const char* kInvalidKey =
    "Invalid encryption key! Valid format is: 01-02-03-04-05-06-07-08-09-0A-0B-0C-0D-0E-0F-10";
constexpr const char* kInvalidKeyLength = "Invalid key length! Supported sizes are: 128, 192 and 256 bits.";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Key bytes that are wiped when they go.
struct KeyBuffer {
  std::vector<uint8_t> bytes;
  ~KeyBuffer() {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  }
};

}  // namespace

TTCPChannel::TTCPChannel(TChannelClock* clock) : TCustomChannel(clock) {
  ReadTimeout = 5000;
  ConnectTimeout = 10000;
}

TTCPChannel::~TTCPChannel() {
  try {
    Close();
  } catch (const std::exception&) {
    // Nothing is left to report to.
  }
  std::lock_guard<std::recursive_mutex> lock(channel_lock_);
  socket_.reset();
}

std::vector<uint8_t> TTCPChannel::KeyBytes(const std::string& text) {
  std::vector<uint8_t> key;
  // Pairs at every third character; the separator between them is not examined.
  for (size_t i = 0; i + 1 < text.size(); i += 3) {
    int high = HexDigit(text[i]);
    int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) {
      OPENSSL_cleanse(key.data(), key.size());
      throw Exception(kInvalidKey);
    }
    key.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  if (key.size() != 0 && key.size() != 16 && key.size() != 24 && key.size() != 32) {
    OPENSSL_cleanse(key.data(), key.size());
    throw Exception(kInvalidKeyLength);
  }
  return key;
}

void TTCPChannel::SetEncryptionKey(const std::string& text) {
  if (text == key_text_) return;
  KeyBuffer check{KeyBytes(text)};
  key_text_ = text;
}

void TTCPChannel::SetAddress(const std::string& text) {
  if (text == Address()) return;
  size_t colon = text.find(':');
  std::string host = colon == std::string::npos ? std::string() : text.substr(0, colon);
  std::string port_text = colon == std::string::npos ? text.substr(0, 10) : text.substr(colon + 1, 10);
  int32_t port = ChannelStrToInt(port_text);
  if (port < 0 || port > 65535) throw Exception("Invalid channel address: " + text);
  Host = host;
  Port = static_cast<uint16_t>(port);
  StoreAddress(text);
}

bool TTCPChannel::Connect(uint32_t retry_interval) {
  if (!Blocking && HasPendingConnect()) {
    SetLastAttempt(clock().TickCount());
    Open();
    return IsOpen();
  }
  bool result = TCustomChannel::Connect(retry_interval);
  if (!result && !Blocking && TCrtSocket::PendingConnects() >= kMaxPendingConnects)
    SetLastAttempt(clock().TickCount() - retry_interval + 3000);
  return result;
}

bool TTCPChannel::DoOpen() {
  {
    std::lock_guard<std::recursive_mutex> lock(channel_lock_);
    if (!socket_) socket_ = std::make_unique<TCrtSocket>();
  }
  // An open channel (not a pending connect) starts over.
  if (socket_->HasSocket() && !socket_->HasPendingConnect()) DoClose();
  socket_->SendTimeout = SendTimeout;
  bool result = false;
  if (Blocking) {
    socket_->ConnectTimeout = ConnectTimeout;
    socket_->ConnectBlocking(Host, Port);
    result = true;
  } else if (socket_->HasPendingConnect()) {
    result = socket_->AsyncCheckConnected(0);
  } else if (TCrtSocket::PendingConnects() < kMaxPendingConnects) {
    socket_->ConnectTimeout = ConnectTimeout;
    socket_->AsyncConnect(Host, Port);
    std::this_thread::yield();
    result = socket_->AsyncCheckConnected(0);
  }
  if (result) StartEncryption();
  return result;
}

void TTCPChannel::DoClose() {
  {
    std::lock_guard<std::recursive_mutex> lock(channel_lock_);
    // After a failed read, write or purge there is nothing to shut down politely.
    if (socket_) socket_->Close(!ErrorFlag());
  }
  send_stream_.Burn();
  receive_stream_.Burn();
  cipher_active_ = false;
}

void TTCPChannel::StartEncryption() {
  cipher_active_ = false;
  if (!Encryption || key_text_.empty()) return;
  KeyBuffer key{KeyBytes(key_text_)};
  // A text that holds no complete pair is no key: the channel stays in clear.
  if (key.bytes.empty()) return;
  uint8_t iv[16];
  if (RAND_bytes(iv, sizeof iv) != 1) throw EChannelError("No random initialisation vector available");
  send_stream_.Start(key.bytes.data(), key.bytes.size(), iv, true);
  receive_stream_.Start(key.bytes.data(), key.bytes.size(), iv, false);
  // The peer takes the last byte it receives as the first of the vector.
  uint8_t rotated[16];
  for (int i = 0; i < 16; ++i) rotated[i] = iv[(i + 1) % 16];
  DoWrite(rotated, sizeof rotated);
  cipher_active_ = true;
}

void TTCPChannel::DoWrite(const void* buffer, int32_t count) {
  if (!cipher_active_) {
    socket_->SendAll(buffer, static_cast<size_t>(count));
    return;
  }
  std::vector<uint8_t> enciphered(static_cast<size_t>(count));
  send_stream_.Process(static_cast<const uint8_t*>(buffer), enciphered.data(), enciphered.size());
  socket_->SendAll(enciphered.data(), enciphered.size());
}

int32_t TTCPChannel::DoRead(void* buffer, int32_t count) {
  int32_t n = socket_->Receive(buffer, count);
  if (cipher_active_ && n > 0) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    receive_stream_.Process(bytes, bytes, static_cast<size_t>(n));
  }
  return n;
}

void TTCPChannel::DoPurge(bool input, bool /*output*/) {
  if (!input) return;
  uint8_t block[1024];
  for (;;) {
    int32_t n = socket_->Receive(block, sizeof block);
    if (n == 0) return;
    if (cipher_active_) receive_stream_.Process(block, block, static_cast<size_t>(n));
  }
}
