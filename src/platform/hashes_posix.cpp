/*
 * Computes MD5 in one OpenSSL call; a refusal or an unexpected digest length gives nothing.
 */
#include <openssl/evp.h>

#include "platform/hashes.h"

namespace platform {

std::optional<MD5Digest> md5(std::string_view bytes) {
  MD5Digest out;
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, EVP_md5(), nullptr) != 1 || length != out.size()) {
    return std::nullopt;
  }
  return out;
}

}  // namespace platform
