#pragma once
// The digests of a firmware image: SHA-256 from libsodium on both systems, and MD5, which libsodium
// lacks, from OpenSSL on POSIX systems and from the system's own cryptography (CNG) on Windows.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

using SHA256Digest = std::array<uint8_t, 32>;
using MD5Digest = std::array<uint8_t, 16>;

SHA256Digest sha256(std::string_view bytes);
// Nothing when the system refuses MD5 (a system restricted to approved algorithms).
std::optional<MD5Digest> md5(std::string_view bytes);

}  // namespace platform
