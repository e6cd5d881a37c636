#include "platform/local_time.h"

#include <initializer_list>

namespace platform {

// Both systems resolve readings near a change by rules of their own (glibc's mktime by whichever offset it
// saw last, so a daily run at 02:30 could fall twice on the day clocks go back), so the choice is made
// here, from the offsets alone.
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

}  // namespace platform
