/*
 * Computes MD5 through CNG: one algorithm provider serves the whole process, and each call makes
 * its own hash object, feeds it the bytes and finishes it. A failing step gives nothing.
 */
#include <windows.h>

#include <bcrypt.h>

#include "platform/hashes.h"

namespace platform {
namespace {

struct Algorithm {
  BCRYPT_ALG_HANDLE handle = nullptr;
  Algorithm() {
    // A null handle marks the failed opening. As md5 keeps the object in a static, the opening is
    // not tried again.
    if (BCryptOpenAlgorithmProvider(&handle, BCRYPT_MD5_ALGORITHM, nullptr, 0) != 0) handle = nullptr;
  }
  ~Algorithm() {
    if (handle != nullptr) BCryptCloseAlgorithmProvider(handle, 0);
  }
  Algorithm(const Algorithm&) = delete;
  Algorithm& operator=(const Algorithm&) = delete;
};

struct Hash {
  BCRYPT_HASH_HANDLE handle = nullptr;
  ~Hash() {
    if (handle != nullptr) BCryptDestroyHash(handle);
  }
};

}  // namespace

std::optional<MD5Digest> md5(std::string_view bytes) {
  static const Algorithm algorithm;  // opening a provider is the costly part; its handle is shareable
  if (algorithm.handle == nullptr) return std::nullopt;
  Hash hash;
  if (BCryptCreateHash(algorithm.handle, &hash.handle, nullptr, 0, nullptr, 0, 0) != 0) return std::nullopt;
  // BCryptHashData takes its length as a 32-bit count.
  constexpr size_t maxChunk = 1u << 30;
  for (std::string_view rest = bytes; !rest.empty();) {
    // An input of 2.5 GiB goes in as 1, 1 and 0.5 GiB. An empty one skips the loop and yields the
    // digest of no bytes.
    const auto chunk = static_cast<ULONG>(rest.size() < maxChunk ? rest.size() : maxChunk);
    auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(rest.data()));
    if (BCryptHashData(hash.handle, data, chunk, 0) != 0) return std::nullopt;
    rest.remove_prefix(chunk);
  }
  MD5Digest out;
  if (BCryptFinishHash(hash.handle, out.data(), static_cast<ULONG>(out.size()), 0) != 0) return std::nullopt;
  return out;
}

}  // namespace platform
