/*
 * Wraps one OpenSSL cipher context for one direction of AES-CFB128. Start resets the context and
 * picks the AES variant from the key length, Process feeds bytes through EVP_CipherUpdate in
 * bounded chunks, and Burn resets the context and marks the stream inactive. The context is
 * allocated once in the constructor and freed in the destructor.
 */
#include "AesCfbStream.h"

#include <openssl/evp.h>

#include <climits>

#include "ChannelErrors.h"

TAesCfbStream::TAesCfbStream() : ctx_(EVP_CIPHER_CTX_new()) {
  if (ctx_ == nullptr) throw EChannelError("Out of memory for the cipher");
}

TAesCfbStream::~TAesCfbStream() { EVP_CIPHER_CTX_free(ctx_); }

void TAesCfbStream::Start(const uint8_t* key, size_t key_size, const uint8_t iv[16], bool encrypt) {
  // Burning first drops any earlier key and clears active_, so a Start that throws leaves the
  // stream unusable.
  Burn();
  const EVP_CIPHER* cipher = key_size == 16   ? EVP_aes_128_cfb128()
                             : key_size == 24 ? EVP_aes_192_cfb128()
                             : key_size == 32 ? EVP_aes_256_cfb128()
                                              : nullptr;
  if (cipher == nullptr) throw EChannelError("Invalid key length! Supported sizes are: 128, 192 and 256 bits.");
  if (EVP_CipherInit_ex(ctx_, cipher, nullptr, key, iv, encrypt ? 1 : 0) != 1)
    throw EChannelError("Cannot start the stream cipher");
  active_ = true;
}

void TAesCfbStream::Process(const uint8_t* in, uint8_t* out, size_t count) {
  if (!active_) throw EChannelError("Cannot use the stream cipher: it was not started");
  // CFB keeps its register and position in the context between calls.
  while (count > 0) {
    // Chunks are capped because EVP_CipherUpdate takes an int length.
    int chunk = count > INT_MAX / 2 ? INT_MAX / 2 : static_cast<int>(count);
    int written = 0;
    // CFB is a stream mode, so each chunk must yield exactly as many bytes as went in.
    if (EVP_CipherUpdate(ctx_, out, &written, in, chunk) != 1 || written != chunk)
      throw EChannelError("Stream cipher failure");
    in += chunk;
    out += chunk;
    count -= static_cast<size_t>(chunk);
  }
}

void TAesCfbStream::Burn() {
  EVP_CIPHER_CTX_reset(ctx_);
  active_ = false;
}
