#pragma once
// The machine's local time-zone rules (daylight saving included), which g++ 12's std::chrono lacks.
#include <cstdint>
#include <ctime>
#include <optional>

namespace platform {

// The local calendar fields of a Unix time, with tm_gmtoff-like offset in seconds east of UTC.
struct LocalTime {
  std::tm fields{};
  int32_t offsetSeconds = 0;
};
LocalTime localTime(int64_t unixSeconds);

// The Unix time of local wall-clock fields (tm_isdst = -1: the rules decide). A time skipped by a clock
// change is normalised forward; an hour that repeats gives its first occurrence. nullopt when out of range.
std::optional<int64_t> fromLocalTime(std::tm fields);

}  // namespace platform
