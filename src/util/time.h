#pragma once
// Instants with nanoseconds and the zone offset they are shown in. The range reaches back to year 1,
// the zero time that unreadable stored times and absent times read as.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace util {

struct Time {
  static constexpr int64_t zeroUnix = -62135596800;  // 0001-01-01T00:00:00Z

  int64_t unixSeconds = zeroUnix;
  int32_t nanos = 0;          // 0..999999999
  int32_t offsetSeconds = 0;  // zone offset used when the time is written; 0 is UTC ("Z")

  bool isZero() const { return unixSeconds == zeroUnix && nanos == 0; }
  Time utc() const { return Time{unixSeconds, nanos, 0}; }
  Time addSeconds(int64_t seconds) const { return Time{unixSeconds + seconds, nanos, offsetSeconds}; }

  // Instants compare regardless of the offset they are shown in.
  friend bool operator==(const Time& a, const Time& b) { return a.unixSeconds == b.unixSeconds && a.nanos == b.nanos; }
  friend std::strong_ordering operator<=>(const Time& a, const Time& b) {
    if (auto c = a.unixSeconds <=> b.unixSeconds; c != 0) return c;
    return a.nanos <=> b.nanos;
  }
};

// The wall clock, in UTC.
Time now();
// The same instant shown in the machine's local zone (daylight saving followed).
Time toLocal(Time t);
// The instant at which the local wall clock reads wallSeconds (seconds since 1970-01-01 00:00 on that
// clock), shown in the local offset. A reading a clock change skips moves forward by the change; one it
// repeats is its first occurrence.
Time fromLocalWall(int64_t wallSeconds);
// The local zone's abbreviation at t, such as "-03" or "BRT"; the offset as "-03:00" when it has none.
std::string localZoneName(Time t);

// The stored form: UTC, RFC 3339, fraction without trailing zeros (none for whole seconds), "Z".
std::string formatTime(Time t);
// RFC 3339 in the time's own offset, fraction trimmed as above; "Z" for offset 0.
std::string formatRFC3339(Time t);
// Reads RFC 3339 with "Z" or a numeric offset (kept as the time's offset); anything else is the zero time.
Time parseTime(std::string_view text);
// Like parseTime but says whether the text was valid.
bool parseRFC3339(std::string_view text, Time& out);

}  // namespace util
