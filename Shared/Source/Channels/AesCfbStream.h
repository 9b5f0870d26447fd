#pragma once
// One direction of the TCP channel's stream cipher: AES in CFB mode with
// 128-bit feedback, one byte at a time, so that any split of the stream into
// reads and writes gives the same bytes.

#include <cstddef>
#include <cstdint>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

class TAesCfbStream {
 public:
  TAesCfbStream();
  // Burns the key schedule.
  ~TAesCfbStream();
  TAesCfbStream(const TAesCfbStream&) = delete;
  TAesCfbStream& operator=(const TAesCfbStream&) = delete;

  // Starts a stream with a key of 16, 24 or 32 bytes and a 16-byte
  // initialisation vector; Encrypt for the sending direction. Raises
  // EChannelError when the key size is wrong or the cipher cannot start.
  void Start(const uint8_t* key, size_t key_size, const uint8_t iv[16], bool encrypt);
  // Enciphers or deciphers Count bytes from In to Out (they may be the same).
  // REQUIRES: Active().
  void Process(const uint8_t* in, uint8_t* out, size_t count);
  // Clears the key schedule and the register; Active() is false afterwards.
  void Burn();
  bool Active() const { return active_; }

 private:
  EVP_CIPHER_CTX* ctx_;
  bool active_ = false;
};
