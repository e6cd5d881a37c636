#include "platform/local_time.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <map>
#include <mutex>

namespace platform {
namespace {

constexpr int64_t ticksPerSecond = 10000000;        // FILETIME counts 100 ns ticks
constexpr int64_t unixEpochInFileTime = 11644473600;  // seconds from 1601-01-01 to 1970-01-01
// The instants Windows converts: from 1601 to the last second of the year 30827.
constexpr int64_t firstConvertible = -unixEpochInFileTime;
constexpr int64_t lastConvertible = 910670515199;

SYSTEMTIME systemTime(int64_t unixSeconds) {
  const auto ticks = static_cast<uint64_t>(unixSeconds + unixEpochInFileTime) * ticksPerSecond;
  FILETIME file{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME out{};
  FileTimeToSystemTime(&file, &out);
  return out;
}

int64_t unixSeconds(const SYSTEMTIME& time) {
  FILETIME file{};
  if (!SystemTimeToFileTime(&time, &file)) return 0;
  const uint64_t ticks = (static_cast<uint64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
  return static_cast<int64_t>(ticks / ticksPerSecond) - unixEpochInFileTime;
}

// GetTimeZoneInformationForYear reads the registry, a third of a millisecond a call under Wine, and every
// log line and local date asks for a year's rules. They are kept for an hour, so that an update of the
// zone's rules or a change of the machine's zone is seen within it.
class YearRules {
public:
  bool get(const DYNAMIC_TIME_ZONE_INFORMATION& zone, WORD year, TIME_ZONE_INFORMATION& rules) {
    constexpr auto keptFor = std::chrono::hours(1);
    constexpr size_t maxYears = 64;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mu_);
    if (std::wcscmp(zone.TimeZoneKeyName, zone_.TimeZoneKeyName) != 0 ||
        zone.DynamicDaylightTimeDisabled != zone_.DynamicDaylightTimeDisabled || now - readAt_ > keptFor ||
        years_.size() >= maxYears) {
      years_.clear();
      zone_ = zone;
      readAt_ = now;
    }
    auto kept = years_.find(year);
    if (kept == years_.end()) {
      if (!GetTimeZoneInformationForYear(year, &zone_, &rules)) return false;
      years_.emplace(year, rules);
    } else {
      rules = kept->second;
    }
    return true;
  }

private:
  std::mutex mu_;
  DYNAMIC_TIME_ZONE_INFORMATION zone_{};
  std::chrono::steady_clock::time_point readAt_;
  std::map<WORD, TIME_ZONE_INFORMATION> years_;
};

// The offset east of UTC at the instant, by the machine's zone and its rules for that year (the
// dynamic form, so past years keep the rules they had). Instants outside what Windows converts take the
// offset of the nearest one it does.
int32_t offsetAt(int64_t instant) {
  static YearRules yearRules;
  instant = std::clamp(instant, firstConvertible + 86400, lastConvertible - 86400);
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  if (GetDynamicTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return 0;
  const SYSTEMTIME utc = systemTime(instant);
  SYSTEMTIME local{};
  // The rules of the local year: around New Year it is not the year in UTC.
  for (WORD year = utc.wYear;;) {
    TIME_ZONE_INFORMATION rules{};
    if (!yearRules.get(zone, year, rules) || !SystemTimeToTzSpecificLocalTime(&rules, &utc, &local)) return 0;
    if (local.wYear == year || year != utc.wYear) break;
    year = local.wYear;
  }
  return static_cast<int32_t>(unixSeconds(local) - instant);
}

}  // namespace

LocalTime localTime(int64_t instant) {
  using namespace std::chrono;
  LocalTime out;
  out.offsetSeconds = offsetAt(instant);
  const int64_t wall = instant + out.offsetSeconds;
  const sys_days day{days{wall >= 0 ? wall / 86400 : (wall - 86399) / 86400}};
  const int64_t second = wall - day.time_since_epoch().count() * int64_t{86400};
  const year_month_day date{day};
  std::tm& f = out.fields;
  f.tm_year = static_cast<int>(date.year()) - 1900;
  f.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  f.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  f.tm_hour = static_cast<int>(second / 3600);
  f.tm_min = static_cast<int>(second / 60 % 60);
  f.tm_sec = static_cast<int>(second % 60);
  f.tm_wday = static_cast<int>(weekday{day}.c_encoding());
  f.tm_yday = static_cast<int>((day - sys_days{date.year() / January / 1}).count());
  f.tm_isdst = -1;  // Windows tells the offset, not which of the zone's names goes with it
  return out;
}

bool setLocalZone(const char*) { return false; }

}  // namespace platform
