/*
 * Encodes and decodes padded Base64 through libsodium, sizing each buffer for the worst case and
 * then cutting it to the real length.
 */
#include "util/base64.h"

#include <sodium.h>

namespace util {
namespace {

constexpr int variant = sodium_base64_VARIANT_ORIGINAL;

}  // namespace

std::string base64Encode(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), variant);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  // An upper bound: 8 characters reserve 9 bytes, though they decode to at most 6.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t size = 0;
  // With a null end pointer, libsodium fails unless the whole text was consumed, so trailing
  // garbage is refused.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), "\r\n",
                        &size, nullptr, variant) != 0) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

}  // namespace util
