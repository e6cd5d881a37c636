#pragma once
// A 64-bit FNV-1a digest, to tell one state of some bytes from a later one (a file replaced, a product
// changed). Not for anything someone could choose to collide: it is no cryptographic hash.
#include <cstdint>
#include <string_view>

namespace util {

struct Digest {
  uint64_t value = 14695981039346656037ull;

  void add(std::string_view bytes) {
    for (unsigned char c : bytes) value = (value ^ c) * 1099511628211ull;
  }
  // A field of a record: its end is marked with a byte no UTF-8 text holds, so "ab","c" differs from "a","bc".
  void addField(std::string_view bytes) {
    add(bytes);
    value = (value ^ 0xff) * 1099511628211ull;
  }
};

}  // namespace util
