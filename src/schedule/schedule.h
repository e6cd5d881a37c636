#pragma once
// When a saved import repeats: daily at a time, every few hours on the daily grid through a time, on
// chosen weekdays, or on a day of the month. Times are wall-clock times of the server's local zone.
#include <cstdint>
#include <string>
#include <vector>

#include "util/result.h"
#include "util/time.h"

namespace schedule {

struct Schedule {
  std::string Frequency;         // "daily", "hourly", "weekly" or "monthly"
  std::string Time;              // "H:MM" or "HH:MM"; for "hourly" it fixes the minutes of the runs
  int64_t IntervalHours = 0;     // "hourly": 1, 2, 3, 4, 6, 8 or 12
  std::vector<int64_t> Weekdays;  // "weekly": 0 = Sunday to 6 = Saturday
  int64_t MonthDay = 0;          // "monthly": 1 to 31; shorter months run on their last day

  // Nothing, or the first fault with its message for the administrator.
  util::Status Validate() const;
  // The first run strictly after `after`, in the local zone; the zero time when the rule is invalid.
  util::Time Next(util::Time after) const;
  bool hasWeekday(int64_t weekday) const;
};

}  // namespace schedule
