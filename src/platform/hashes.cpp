#include <sodium.h>

#include "platform/hashes.h"

namespace platform {

// Unlike libsodium's other functions, the hash needs no sodium_init(): it chooses no implementation at run
// time and draws no randomness.
SHA256Digest sha256(std::string_view bytes) {
  SHA256Digest out;
  crypto_hash_sha256(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return out;
}

}  // namespace platform
