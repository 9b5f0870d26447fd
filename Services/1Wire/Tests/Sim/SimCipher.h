#pragma once
// The bus controller's side of the TCP stream cipher: AES with 128-bit
// feedback, run one byte at a time in each direction from the vector the
// host sends in clear. Each byte uses the next byte of the register, the
// register being replaced by its AES encryption whenever all 16 are used;
// the cipher byte goes back into the register in both directions.

#include <openssl/evp.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace owsim {

class TSimCipherStream {
 public:
  // Key of 16, 24 or 32 bytes; Vector as the host chose it.
  TSimCipherStream(const std::vector<uint8_t>& key, const std::array<uint8_t, 16>& vector, bool encipher);
  ~TSimCipherStream();
  TSimCipherStream(const TSimCipherStream&) = delete;
  TSimCipherStream& operator=(const TSimCipherStream&) = delete;

  // Enciphers or deciphers Count bytes in place.
  void Process(uint8_t* bytes, size_t count);

 private:
  EVP_CIPHER_CTX* ctx_;
  std::array<uint8_t, 16> register_;
  int unused_ = 0;  // register bytes not yet used as keystream
  bool encipher_;
};

// The vector from the 16 bytes the host sends first: its own first byte
// comes last.
std::array<uint8_t, 16> VectorFromWire(const uint8_t* sent);

}  // namespace owsim
