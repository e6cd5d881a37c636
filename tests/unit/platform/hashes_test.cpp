/*
 * Compares MD5 and SHA-256 digests, turned into lowercase hex, with known values.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/hashes.h"

namespace {

template <size_t N>
std::string hex(const std::array<uint8_t, N>& digest) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t byte : digest) {
    // High half first, and one digit for each half, so a byte of 0x0a gives "0a" and keeps its
    // zero.
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

// The published test vectors (RFC 1321, FIPS 180-2), and a firmware-sized input.
TEST(Hashes, KnownDigests) {
  struct Case {
    std::string input;
    const char* md5;
    const char* sha256;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21",
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    auto md5 = platform::md5(c.input);
    // md5 may come back without a digest and must be checked before it is read; sha256 returns its
    // digest directly.
    ASSERT_TRUE(md5);
    // Prints the size because one input is a million characters long.
    EXPECT_EQ(hex(*md5), c.md5) << c.input.size();
    EXPECT_EQ(hex(platform::sha256(c.input)), c.sha256) << c.input.size();
  }
}

}  // namespace
