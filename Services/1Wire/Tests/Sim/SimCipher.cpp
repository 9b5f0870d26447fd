#include "SimCipher.h"

#include <stdexcept>

namespace owsim {

TSimCipherStream::TSimCipherStream(const std::vector<uint8_t>& key, const std::array<uint8_t, 16>& vector,
                                   bool encipher)
    : ctx_(EVP_CIPHER_CTX_new()), register_(vector), encipher_(encipher) {
  const EVP_CIPHER* block = key.size() == 16   ? EVP_aes_128_ecb()
                            : key.size() == 24 ? EVP_aes_192_ecb()
                            : key.size() == 32 ? EVP_aes_256_ecb()
                                               : nullptr;
  if (ctx_ == nullptr || block == nullptr || EVP_EncryptInit_ex(ctx_, block, nullptr, key.data(), nullptr) != 1) {
    EVP_CIPHER_CTX_free(ctx_);
    throw std::runtime_error("simulator cipher: bad key");
  }
  EVP_CIPHER_CTX_set_padding(ctx_, 0);
}

TSimCipherStream::~TSimCipherStream() { EVP_CIPHER_CTX_free(ctx_); }

void TSimCipherStream::Process(uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (unused_ == 0) {
      int n = 0;
      std::array<uint8_t, 16> next;
      if (EVP_EncryptUpdate(ctx_, next.data(), &n, register_.data(), 16) != 1 || n != 16)
        throw std::runtime_error("simulator cipher: block failed");
      register_ = next;
      unused_ = 16;
    }
    size_t j = 16 - static_cast<size_t>(unused_);
    uint8_t in = bytes[i];
    uint8_t out = in ^ register_[j];
    register_[j] = encipher_ ? out : in;
    --unused_;
    bytes[i] = out;
  }
}

std::array<uint8_t, 16> VectorFromWire(const uint8_t* sent) {
  std::array<uint8_t, 16> vector;
  vector[0] = sent[15];
  for (int i = 1; i < 16; ++i) vector[i] = sent[i - 1];
  return vector;
}

}  // namespace owsim
