#include "platform/local_time.h"

#include <cstdlib>
#include <initializer_list>

namespace platform {

LocalTime localTime(int64_t unixSeconds) {
  std::time_t s = static_cast<std::time_t>(unixSeconds);
  LocalTime out;
  localtime_r(&s, &out.fields);
  out.offsetSeconds = static_cast<int32_t>(out.fields.tm_gmtoff);
  return out;
}

// mktime with tm_isdst = -1 leaves both cases above to the C library, and glibc resolves a repeated hour
// by whichever offset it saw last: a daily run at 02:30 could then fall twice on the day clocks go back.
int64_t fromLocalTime(int64_t wallSeconds) {
  constexpr int64_t day = 24 * 60 * 60;
  // Offsets are within a day of UTC, so instants a day either side of the reading lie before and after
  // any one change near it.
  const int32_t before = localTime(wallSeconds - day).offsetSeconds;
  const int32_t after = localTime(wallSeconds + day).offsetSeconds;
  int64_t first = 0;
  bool found = false;
  for (int32_t offset : {before, after}) {
    int64_t t = wallSeconds - offset;
    if (localTime(t).offsetSeconds == offset && (!found || t < first)) {
      first = t;
      found = true;
    }
  }
  if (found) return first;
  // Skipped: read the wall clock with the offset it had before the change, which lands past it.
  return wallSeconds - before;
}

void setLocalZone(const char* zone) {
  if (zone == nullptr || *zone == '\0') {
    unsetenv("TZ");
  } else {
    setenv("TZ", zone, 1);
  }
  tzset();
}

}  // namespace platform
