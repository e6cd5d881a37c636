/*
 * Converts between instants, counted in seconds and nanoseconds since 1970, and RFC 3339 text.
 * Both directions use plain calendar arithmetic with the offset carried in the Time; the
 * platform's zone rules are consulted just for the local-time functions. Writing adds the offset
 * to get the wall-clock fields, and parsing subtracts it to get back to the instant. The seconds
 * are rounded down, also before 1970, so that the nanoseconds and the time of day are never
 * negative.
 */
#include "util/time.h"

#include <chrono>
#include <ctime>

#include "platform/local_time.h"

namespace util {
namespace {

using namespace std::chrono;

void civilFromUnix(int64_t seconds, int& year, unsigned& month, unsigned& day, int& hh, int& mm, int& ss) {
  int64_t days = seconds / 86400;
  int64_t rem = seconds % 86400;
  // Division truncates toward zero, so earlier instants need a borrow: -1 gives day 0 and
  // remainder -1, corrected to day -1 and 86399, which is 1969-12-31 23:59:59.
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  year_month_day ymd{sys_days{std::chrono::days{days}}};
  year = static_cast<int>(ymd.year());
  month = static_cast<unsigned>(ymd.month());
  day = static_cast<unsigned>(ymd.day());
  hh = static_cast<int>(rem / 3600);
  mm = static_cast<int>(rem / 60 % 60);
  ss = static_cast<int>(rem % 60);
}

// Writes n digits of v, most significant first.
char* putDigits(char* p, int64_t v, int n) {
  // v must not be negative, and digits beyond n are dropped from the front.
  for (int i = n - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return p + n;
}

// Hot path (every lookup stores a time): one small buffer, no formatting library.
std::string format(Time t, bool asUTC) {
  int offset = asUTC ? 0 : t.offsetSeconds;
  int year, hh, mm, ss;
  unsigned month, day;
  civilFromUnix(t.unixSeconds + offset, year, month, day, hh, mm, ss);
  // The longest result fits: 21 characters for a signed five-digit year through the seconds, 10
  // for the fraction and 6 for the offset make 37.
  char buf[40];
  char* p = buf;
  if (year < 0) {
    *p++ = '-';
    year = -year;
  }
  p = putDigits(p, year, year > 9999 ? 5 : 4);
  *p++ = '-';
  p = putDigits(p, month, 2);
  *p++ = '-';
  p = putDigits(p, day, 2);
  *p++ = 'T';
  p = putDigits(p, hh, 2);
  *p++ = ':';
  p = putDigits(p, mm, 2);
  *p++ = ':';
  p = putDigits(p, ss, 2);
  if (t.nanos != 0) {
    *p++ = '.';
    char* frac = p;
    // All nine digits are written first, so leading zeros keep their place: 50000000 gives
    // 050000000, trimmed to 05. A nonzero value leaves at least one digit after the point.
    p = putDigits(p, t.nanos, 9);
    while (p > frac && p[-1] == '0') --p;
  }
  if (offset == 0) {
    *p++ = 'Z';
  } else {
    // The sign is taken off first so that hours and minutes both come out positive: -12600 gives 3
    // and 30, written -03:30.
    int a = offset < 0 ? -offset : offset;
    *p++ = offset < 0 ? '-' : '+';
    p = putDigits(p, a / 3600, 2);
    *p++ = ':';
    p = putDigits(p, a / 60 % 60, 2);
  }
  return std::string(buf, static_cast<size_t>(p - buf));
}

bool digits(std::string_view s, size_t pos, size_t n, int& value) {
  // On failure value may be unset or hold part of the number, so callers test the result before
  // using it.
  if (pos + n > s.size()) return false;
  value = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

Time now() {
  auto ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  int64_t sec = ns / 1000000000;
  int64_t rem = ns % 1000000000;
  if (rem < 0) {
    rem += 1000000000;
    --sec;
  }
  return Time{sec, static_cast<int32_t>(rem), 0};
}

Time toLocal(Time t) { return Time{t.unixSeconds, t.nanos, platform::localTime(t.unixSeconds).offsetSeconds}; }

Time fromLocalWall(int64_t wallSeconds) { return toLocal(Time{platform::fromLocalTime(wallSeconds), 0, 0}); }

std::string localZoneName(Time t) {
  std::tm local = platform::localTime(t.unixSeconds).fields;
  char name[64];
  // strftime returns 0 when the name is empty or does not fit the buffer.
  if (std::strftime(name, sizeof name, "%Z", &local) > 0) return name;
  return formatRFC3339(toLocal(t)).substr(19);
}

std::string formatTime(Time t) { return format(t, true); }

std::string formatRFC3339(Time t) { return format(t, false); }

bool parseRFC3339(std::string_view s, Time& out) {
  int year, month, day, hh, mm, ss;
  // The order matters: the length test comes before any direct index. 20 is the shortest valid
  // text, "2024-01-02T03:04:05Z", so s[19] can be read below.
  if (!digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
      !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, hh) || s[13] != ':' ||
      !digits(s, 14, 2, mm) || s[16] != ':' || !digits(s, 17, 2, ss)) {
    return false;
  }
  size_t pos = 19;
  int32_t nanos = 0;
  if (s[pos] == '.') {
    size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    size_t n = pos - start;
    // Nine digits is the finest a Time can hold, and also fits an int; longer fractions are
    // refused, not rounded.
    if (n == 0 || n > 9) return false;
    int v;
    digits(s, start, n, v);
    // Scales to nanoseconds: ".5" is read as 5 and multiplied by ten eight times, giving
    // 500000000.
    for (size_t i = n; i < 9; ++i) v *= 10;
    nanos = v;
  }
  int offset = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om) ||
        oh > 23 || om > 59) {
      return false;
    }
    offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return false;
  }
  if (pos != s.size()) return false;
  year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                     std::chrono::day{static_cast<unsigned>(day)}};
  // ok() refuses dates such as 30 February. A seconds value of 60, a leap second, is refused as
  // well.
  if (!ymd.ok() || hh > 23 || mm > 59 || ss > 59) return false;
  int64_t days = sys_days{ymd}.time_since_epoch().count();
  // out is assigned after every check has passed, so a failed parse leaves it untouched. The
  // offset is subtracted: 12:00 at -03:00 is 43200 + 10800 = 54000, or 15:00 UTC.
  out = Time{days * 86400 + hh * 3600 + mm * 60 + ss - offset, nanos, offset};
  return true;
}

Time parseTime(std::string_view text) {
  Time t;
  if (!parseRFC3339(text, t)) return Time{};
  return t;
}

}  // namespace util
