// SHA-256 for the journal's chain, by OpenSSL's libcrypto, which uses the
// processor's SHA instructions where it has them. The state is a value: the
// takeover hashes each line's fixed part on several cores and finishes the
// copies in chain order with the hash of the line before.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace tavo3::journal {

class Sha256 {
 public:
  static constexpr std::size_t kHexLength = 64;
  Sha256();
  void update(std::string_view bytes);
  // The digest as 64 lower-case hex digits into `hex`; the state is used up.
  void finishHex(char* hex);

 private:
  // OpenSSL's SHA256_CTX, held as bytes so that this header needs none of
  // OpenSSL's (sha256.cpp checks the size).
  alignas(16) std::array<unsigned char, 112> state_;
};

// SHA-256 of `bytes`, lower-case hex.
std::string sha256Hex(std::string_view bytes);

}  // namespace tavo3::journal
