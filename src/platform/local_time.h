#pragma once
// The machine's local time-zone rules (daylight saving included), which g++ 12's std::chrono lacks: the
// C library's zone on POSIX systems, Windows' own zone and its yearly rules on Windows.
#include <cstdint>
#include <ctime>

namespace platform {

// The local calendar fields of a Unix time, with tm_gmtoff-like offset in seconds east of UTC.
struct LocalTime {
  std::tm fields{};
  int32_t offsetSeconds = 0;
};
LocalTime localTime(int64_t unixSeconds);

// The Unix time at which the local wall clock reads wallSeconds (seconds since 1970-01-01 00:00 on that
// clock). A reading skipped by a clock change moves forward by the change (00:30 on a day whose clocks go
// from 00:00 to 01:00 is 01:30); a reading that occurs twice is its first occurrence. Both choices are
// fixed, so the same reading always names the same instant.
int64_t fromLocalTime(int64_t wallSeconds);

// Switches the process to the zone named as TZ names it ("Europe/Berlin", "UTC"); empty restores the
// machine's own. For tests of the rules above; not safe while other threads read local time. False
// where the system cannot switch a process's zone (Windows: the zone is the machine's).
bool setLocalZone(const char* zone);

}  // namespace platform
