/*
 * Checks repeat rules and computes their next run on the local wall clock. Next() first relies on
 * Validate(), then takes the local date of the given instant and tries candidate days or grid
 * times in ascending order, returning the first one later than that instant. Candidates are built
 * as day numbers plus minutes and turned into instants only at the end, so a run keeps its
 * wall-clock time when the zone's offset changes.
 */
#include "schedule/schedule.h"

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace schedule {
namespace {

using namespace std::chrono;

constexpr int64_t minutesPerDay = 24 * 60;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Minutes after midnight of "H:MM" or "HH:MM"; nullopt for anything else.
std::optional<int64_t> anchorMinutes(std::string_view text) {
  size_t colon = text.find(':');
  if (colon != 1 && colon != 2) return std::nullopt;
  // Exactly two characters must follow the colon: "9:05" has its colon at 1 and size 4, and gives
  // 545. "9:5" is refused.
  if (text.size() != colon + 3) return std::nullopt;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i != colon && !isDigit(text[i])) return std::nullopt;
  }
  int hour = text[0] - '0';
  if (colon == 2) hour = hour * 10 + (text[1] - '0');
  int minute = (text[colon + 1] - '0') * 10 + (text[colon + 2] - '0');
  if (hour > 23 || minute > 59) return std::nullopt;
  return hour * 60 + minute;
}

// Rounds down for negative a as well, where plain division rounds towards zero: floorDiv(-1,
// 86400) is -1, the day before 1970-01-01. b must be positive.
int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// A civil date on the local wall clock, as days since 1970-01-01; days and months past their ends roll
// over as calendar arithmetic does (day 32 is the 1st of the next month).
int64_t civilDay(int64_t year, int64_t month, int64_t day) {
  // Months are counted from year 0 so that overflow carries into the year: month 13 of 2024 gives
  // 24300, which is 2025 with remainder 0, January.
  int64_t months = year * 12 + month - 1;
  sys_days first{std::chrono::year{static_cast<int>(floorDiv(months, 12))} /
                 std::chrono::month{static_cast<unsigned>(months - floorDiv(months, 12) * 12 + 1)} / 1};
  return first.time_since_epoch().count() + day - 1;
}

// The instant at which the local wall clock reads that day at that many minutes after midnight.
util::Time at(int64_t days, int64_t minutes) { return util::fromLocalWall(days * 86400 + minutes * 60); }

struct Civil {
  int64_t year, month, day;
};

// The local calendar date of t.
Civil localDate(util::Time t) {
  util::Time local = util::toLocal(t);
  int64_t seconds = local.unixSeconds + local.offsetSeconds;
  year_month_day ymd{sys_days{days{floorDiv(seconds, 86400)}}};
  return Civil{static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day())};
}

int64_t weekdayOf(util::Time t) {
  Civil c = localDate(t);
  return weekday{sys_days{days{civilDay(c.year, c.month, c.day)}}}.c_encoding();
}

}  // namespace

util::Status Schedule::Validate() const {
  if (!anchorMinutes(Time)) return util::Error("informe um horario valido no formato HH:MM");
  if (Frequency == "daily") return {};
  if (Frequency == "hourly") {
    // These all divide 24, so the grid Next() builds falls on the same times every day.
    for (int64_t allowed : {1, 2, 3, 4, 6, 8, 12}) {
      if (IntervalHours == allowed) return {};
    }
    return util::Error("selecione um intervalo de horas valido");
  }
  if (Frequency == "weekly") {
    if (Weekdays.empty()) return util::Error("selecione ao menos um dia da semana");
    for (int64_t d : Weekdays) {
      if (d < 0 || d > 6) return util::Error("dia da semana invalido");
    }
    return {};
  }
  if (Frequency == "monthly") {
    if (MonthDay < 1 || MonthDay > 31) return util::Error("informe um dia do mes entre 1 e 31");
    return {};
  }
  return util::Error("selecione uma frequencia valida");
}

bool Schedule::hasWeekday(int64_t weekday) const {
  return std::find(Weekdays.begin(), Weekdays.end(), weekday) != Weekdays.end();
}

util::Time Schedule::Next(util::Time after) const {
  if (!Validate()) return util::Time{};
  // The dereference relies on Validate() having accepted the same text just above.
  const int64_t anchor = *anchorMinutes(Time);
  const Civil date = localDate(after);
  const int64_t today = civilDay(date.year, date.month, date.day);

  if (Frequency == "daily" || Frequency == "weekly") {
    // Offset 7 is needed when today's weekday is the only one chosen and its time has passed.
    for (int64_t offset = 0; offset <= 8; ++offset) {
      util::Time candidate = at(today + offset, anchor);
      if (candidate <= after) continue;
      if (Frequency == "weekly" && !hasWeekday(weekdayOf(candidate))) continue;
      return candidate;
    }
  } else if (Frequency == "hourly") {
    const int64_t step = IntervalHours * 60;
    for (int64_t offset = 0; offset <= 2; ++offset) {
      // The remainder is the day's first grid time. Time 14:30 with 6 hours is 870 % 360 = 150, so
      // runs fall at 02:30, 08:30, 14:30 and 20:30.
      for (int64_t minutes = anchor % step; minutes < minutesPerDay; minutes += step) {
        util::Time candidate = at(today + offset, minutes);
        if (candidate > after) return candidate;
      }
    }
  } else if (Frequency == "monthly") {
    for (int64_t offset = 0; offset <= 2; ++offset) {
      int64_t first = civilDay(date.year, date.month + offset, 1);
      // The length of the month, from the distance between two firsts. In a 28-day February,
      // MonthDay 31 is cut to 28.
      int64_t last = civilDay(date.year, date.month + offset + 1, 1) - first;
      util::Time candidate = at(first + std::min(MonthDay, last) - 1, anchor);
      if (candidate > after) return candidate;
    }
  }
  return util::Time{};
}

}  // namespace schedule
