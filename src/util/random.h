#pragma once
// Identifiers from the cryptographic random source, as lower-case hexadecimal digits.
#include <cstddef>
#include <string>

#include "util/result.h"

namespace util {

// 2*bytes hexadecimal digits (16 bytes: 32 digits; 32 bytes: 64 digits).
Result<std::string> randomHex(size_t bytes);

}  // namespace util
