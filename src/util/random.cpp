/*
 * Fills a buffer from libsodium's generator and hex-encodes it, returning an Error when the
 * library cannot initialise.
 */
#include "util/random.h"

#include <sodium.h>

#include <vector>

#include "util/text.h"

namespace util {

Result<std::string> randomHex(size_t bytes) {
  if (sodium_init() < 0) return Error("random source unavailable");
  std::vector<unsigned char> buf(bytes);
  randombytes_buf(buf.data(), buf.size());
  return hexEncode(buf.data(), buf.size());
}

}  // namespace util
