/*
 * Reads local time by the C library's zone rules, which follow TZ process-wide.
 */
#include "platform/local_time.h"

#include <cstdlib>

namespace platform {

LocalTime localTime(int64_t unixSeconds) {
  std::time_t s = static_cast<std::time_t>(unixSeconds);
  LocalTime out;
  localtime_r(&s, &out.fields);
  out.offsetSeconds = static_cast<int32_t>(out.fields.tm_gmtoff);
  return out;
}

bool setLocalZone(const char* zone) {
  if (zone == nullptr || *zone == '\0') {
    unsetenv("TZ");
  } else {
    setenv("TZ", zone, 1);
  }
  // localtime_r need not look at TZ again by itself.
  tzset();
  return true;
}

}  // namespace platform
