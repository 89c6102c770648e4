// The low-level SHA-256 calls are the ones whose state is a plain struct
// that can be copied; OpenSSL 3 marks them deprecated in favour of EVP,
// whose contexts are heap objects far too dear to copy once per line.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "journal/sha256.h"

#include <openssl/sha.h>

#include <cstring>

namespace tavo3::journal {

namespace {

static_assert(sizeof(SHA256_CTX) <= 112 && alignof(SHA256_CTX) <= 16);

SHA256_CTX* ctx(std::array<unsigned char, 112>& state) {
  return reinterpret_cast<SHA256_CTX*>(state.data());
}

}  // namespace

Sha256::Sha256() {
  SHA256_Init(ctx(state_));
}

void Sha256::update(std::string_view bytes) {
  SHA256_Update(ctx(state_), bytes.data(), bytes.size());
}

void Sha256::finishHex(char* hex) {
  static constexpr char kDigits[] = "0123456789abcdef";
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256_Final(digest, ctx(state_));
  for (std::size_t i = 0; i < sizeof digest; ++i) {
    hex[2 * i] = kDigits[digest[i] >> 4];
    hex[2 * i + 1] = kDigits[digest[i] & 15];
  }
}

std::string sha256Hex(std::string_view bytes) {
  Sha256 h;
  h.update(bytes);
  std::string hex(Sha256::kHexLength, '0');
  h.finishHex(hex.data());
  return hex;
}

}  // namespace tavo3::journal
