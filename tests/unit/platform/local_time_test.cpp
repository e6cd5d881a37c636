// The local time rules: fields that match the offset, and readings of the wall clock around clock changes
// that resolve as documented, in whatever zone the machine runs and in zones with known changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/local_time.h"

namespace {

using namespace std::chrono;

constexpr int64_t hour = 3600;
// 2018 to 2026: the end of Brazil's summer times (the last one ended in 2019) and the changes of every year
// elsewhere, Lord Howe Island's half hour among them.
constexpr int64_t scanFrom = 1514764800, scanTo = 1798761600;

struct Change {
  int64_t at;  // the first instant of the new offset
  int32_t before, after;
};

// Every change of offset in [from, to): an hourly scan, then a search for the exact second.
std::vector<Change> changes(int64_t from, int64_t to) {
  std::vector<Change> out;
  int32_t previous = platform::localTime(from).offsetSeconds;
  for (int64_t t = from + hour; t < to; t += hour) {
    const int32_t offset = platform::localTime(t).offsetSeconds;
    if (offset == previous) continue;
    int64_t low = t - hour, high = t;  // offset(low) == previous, offset(high) != previous
    while (high - low > 1) {
      const int64_t mid = low + (high - low) / 2;
      (platform::localTime(mid).offsetSeconds == previous ? low : high) = mid;
    }
    out.push_back({high, previous, offset});
    previous = offset;
  }
  return out;
}

// The fields a wall-clock reading of wallSeconds (seconds since 1970-01-01 00:00 on that clock) has.
std::tm civil(int64_t wallSeconds) {
  const sys_seconds s{seconds{wallSeconds}};
  const auto day = floor<days>(s);
  const year_month_day date{day};
  const hh_mm_ss time{s - day};
  std::tm f{};
  f.tm_year = static_cast<int>(date.year()) - 1900;
  f.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  f.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  f.tm_hour = static_cast<int>(time.hours().count());
  f.tm_min = static_cast<int>(time.minutes().count());
  f.tm_sec = static_cast<int>(time.seconds().count());
  f.tm_wday = static_cast<int>(weekday{day}.c_encoding());
  f.tm_yday = static_cast<int>((day - sys_days{date.year() / January / 1}).count());
  return f;
}

std::string text(const std::tm& f) {
  char out[64];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d wday %d yday %d", f.tm_year + 1900, f.tm_mon + 1,
                f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec, f.tm_wday, f.tm_yday);
  return out;
}

// The rules every zone must follow; returns the changes it saw.
std::vector<Change> checkZone() {
  for (int64_t t = scanFrom; t < scanTo; t += 7 * hour + 17) {
    const auto local = platform::localTime(t);
    if (text(local.fields) != text(civil(t + local.offsetSeconds))) {
      ADD_FAILURE() << "at " << t << ": " << text(local.fields) << " with offset " << local.offsetSeconds;
      return {};
    }
  }
  auto seen = changes(scanFrom, scanTo);
  for (const Change& c : seen) {
    SCOPED_TRACE("change at " + std::to_string(c.at) + " from " + std::to_string(c.before) + " to " +
                 std::to_string(c.after));
    // Readings before the later of the two clock readings at the change are read on the old offset: a
    // skipped one moves forward by the change, a repeated one is its first occurrence.
    const int64_t boundary = c.at + std::max(c.before, c.after);
    const int64_t middle = c.at + (c.before + c.after) / 2;
    for (int64_t wall : {c.at + c.before - 1, c.at + c.before, c.at + c.after - 1, c.at + c.after, middle,
                         boundary - 1, boundary}) {
      const int64_t expected = wall < boundary ? wall - c.before : wall - c.after;
      EXPECT_EQ(platform::fromLocalTime(wall), expected) << "reading " << wall;
    }
  }
  return seen;
}

struct Zone {
  const char* name;
  int changes;  // offset changes between 2018 and 2026
};

class InZone {
public:
  explicit InZone(const char* zone) : switched_(platform::setLocalZone(zone)) {}
  ~InZone() {
    if (switched_) platform::setLocalZone("");
  }
  bool switched() const { return switched_; }

private:
  bool switched_;
};

TEST(LocalTime, FieldsAndClockChangesInKnownZones) {
  const Zone zones[] = {{"UTC", 0}, {"Europe/Berlin", 18}, {"America/Sao_Paulo", 3}, {"Australia/Lord_Howe", 18}};
  for (const Zone& z : zones) {
    SCOPED_TRACE(z.name);
    InZone zone(z.name);
    if (!zone.switched()) {
      GTEST_SKIP() << "this system cannot switch the process's zone (Windows keeps the machine's)";
    }
    EXPECT_EQ(static_cast<int>(checkZone().size()), z.changes);
  }
}

// The machine's own zone, whatever it is. Under Wine the machine's zone is the one TZ names: the Windows
// build runs this test a second time in Europe/Berlin and tells it to expect its clock changes.
TEST(LocalTime, FieldsAndClockChangesInTheMachinesZone) {
  const auto seen = checkZone();
  if (platform::environmentVariable("VANTELORA_EXPECT_CLOCK_CHANGES")) {
    EXPECT_FALSE(seen.empty()) << "the machine's zone has no clock changes";
  }
}

}  // namespace
