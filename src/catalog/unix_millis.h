#pragma once
// The times of the price history and the import runs, stored as unix milliseconds: compared as numbers,
// a day's first instant is never misread against a text whose fraction is trimmed.
#include <cstdint>

#include "util/time.h"

namespace catalog {

inline int64_t unixMillis(util::Time t) { return t.unixSeconds * 1000 + t.nanos / 1'000'000; }

// Stored times are after 1970: plain division splits them.
inline util::Time fromUnixMillis(int64_t millis) {
  return util::Time{millis / 1000, static_cast<int32_t>(millis % 1000) * 1'000'000, 0};
}

}  // namespace catalog
