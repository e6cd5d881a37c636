// Rendering of serial dates and times with a date or time section.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "importdata/format_sections.h"

namespace importdata {
namespace {

using Kind = FormatToken::Kind;

// The first three bytes of each month name are ASCII, so the short form can be cut with substr
// without splitting a UTF-8 letter. Weekdays have a table of their own for that, as "sáb" takes
// four bytes.
constexpr std::array<std::string_view, 12> monthNames = {"janeiro", "fevereiro", "março",    "abril",
                                                         "maio",    "junho",     "julho",    "agosto",
                                                         "setembro", "outubro",  "novembro", "dezembro"};
constexpr std::array<std::string_view, 7> weekdayNames = {"domingo",      "segunda-feira", "terça-feira", "quarta-feira",
                                                          "quinta-feira", "sexta-feira",   "sábado"};
constexpr std::array<std::string_view, 7> weekdayShort = {"dom", "seg", "ter", "qua", "qui", "sex", "sáb"};

// The last serial a spreadsheet shows as a date: 9999-12-31.
constexpr double maxSerial = 2958466;

struct CivilDate {
  int64_t year;
  int month;
  int day;
};

// Days since 1970-01-01 to a date of the proleptic Gregorian calendar.
CivilDate civilFromDays(int64_t z) {
  // Moves day 0 to 1 March of year 0, so that years run from March and the leap day comes last.
  // Day 0 becomes 719468: era 4, day 135080 of it, year 369, day 306 of that year, month index 10,
  // which is 1 January 1970.
  z += 719468;
  // An era is 400 years or 146097 days. The correction makes the division round down for negative
  // days too.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close a year that began in March, so they belong to the next calendar
  // year.
  return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// The 1900 system keeps the old mistake of a 29 February 1900 (serial 60) and shows serial 0 as
// 1900-01-00, so every serial from 61 on names the right day.
CivilDate dateOfSerial(int64_t days, bool date1904) {
  constexpr int64_t day1904 = -24107;     // 1904-01-01
  constexpr int64_t day18991230 = -25569;
  if (date1904) return civilFromDays(day1904 + days);
  if (days == 0) return {1900, 1, 0};
  if (days == 60) return {1900, 2, 29};
  // Serials 1 to 59 come before the invented day and need one day more: serial 1 is -25569 + 1 + 1
  // = -25567, which is 1900-01-01.
  return civilFromDays(day18991230 + days + (days < 60 ? 1 : 0));
}

// The number with at least width digits (zeros in front); numbers here are never negative.
void appendPadded(std::string& out, int64_t v, int width) {
  // Width is a minimum and longer numbers are not cut, so 100 elapsed hours under "[hh]" show as
  // 100.
  std::string digits = std::to_string(v);
  if (static_cast<int>(digits.size()) < width) out.append(static_cast<size_t>(width) - digits.size(), '0');
  out += digits;
}

void appendTwoOrOne(std::string& out, int64_t v, int width) { appendPadded(out, v, width >= 2 ? 2 : 1); }

std::string amPm(const std::string& spelling, bool pm) {
  // The three-letter form shows one letter in the case it was written; the long form takes its
  // case from the first letter.
  if (spelling.size() == 3) return std::string(1, pm ? spelling[2] : spelling[0]);  // "A/P"
  bool lower = spelling[0] == 'a';
  return pm ? (lower ? "pm" : "PM") : (lower ? "am" : "AM");
}

}  // namespace

bool renderDate(const FormatSection& section, double serial, bool date1904, std::string& out) {
  // Written as a negation so that NaN is refused as well. maxSerial itself is already out of
  // range, and out is left untouched on refusal.
  if (!(serial >= 0) || serial >= maxSerial) return false;
  // The widest sub-second token sets the unit for the whole section, so its parts all come from
  // one rounded count.
  int subDigits = 0;
  for (const auto& t : section.tokens) {
    if (t.kind == Kind::SubSecond) subDigits = std::max(subDigits, t.width);
  }
  int64_t scale = 1;
  for (int i = 0; i < subDigits; ++i) scale *= 10;

  // Rounded once, to the finest unit shown, so 23:59:59.6 is the next day's midnight.
  const int64_t units = std::llround(serial * 86400.0 * static_cast<double>(scale));
  const int64_t perDay = 86400 * scale;
  const int64_t days = units / perDay;
  const int64_t seconds = (units % perDay) / scale;
  const int64_t sub = units % scale;
  // Whole days are included here for the elapsed tokens: serial 1.5 shows 36 under "[h]" but 12
  // under "h".
  const int64_t totalSeconds = units / scale;
  const CivilDate date = dateOfSerial(days, date1904);
  // The offsets line the serials up with the week: serial 61, 1 March 1900, gives 67 % 7 = 4, a
  // Thursday, and serial 0 of the 1904 system gives 5, a Friday.
  const int64_t weekday = (days + (date1904 ? 5 : 6)) % 7;  // 0 = Sunday
  const int64_t hour = seconds / 3600;

  out.clear();
  for (const auto& t : section.tokens) {
    switch (t.kind) {
      case Kind::Year:
        appendPadded(out, t.width <= 2 ? date.year % 100 : date.year, t.width <= 2 ? 2 : 4);
        break;
      case Kind::Month:
        // Up to two letters show the number, three the short name, five the initial, and other
        // widths the full name.
        if (t.width <= 2) appendTwoOrOne(out, date.month, t.width);
        else if (t.width == 3) out += monthNames[static_cast<size_t>(date.month - 1)].substr(0, 3);
        else if (t.width == 5) out += monthNames[static_cast<size_t>(date.month - 1)].substr(0, 1);
        else out += monthNames[static_cast<size_t>(date.month - 1)];
        break;
      case Kind::Day:
        if (t.width <= 2) appendTwoOrOne(out, date.day, t.width);
        else if (t.width == 3) out += weekdayShort[static_cast<size_t>(weekday)];
        else out += weekdayNames[static_cast<size_t>(weekday)];
        break;
      case Kind::Hour: {
        // On a twelve-hour clock 0 and 12 both show as 12, and 13 shows as 1. The flag covers the
        // section, so the marker may stand after the hours.
        int64_t shown = section.hasAmPm ? (hour % 12 == 0 ? 12 : hour % 12) : hour;
        appendTwoOrOne(out, shown, t.width);
        break;
      }
      case Kind::Minute: appendTwoOrOne(out, seconds / 60 % 60, t.width); break;
      case Kind::Second: appendTwoOrOne(out, seconds % 60, t.width); break;
      case Kind::SubSecond: {
        // A token narrower than the widest one drops its surplus digits: with three digits
        // counted, 456 shows as 4 under ".0".
        int64_t drop = 1;
        for (int i = t.width; i < subDigits; ++i) drop *= 10;
        out.push_back('.');
        appendPadded(out, sub / drop, t.width);
        break;
      }
      case Kind::AmPm: out += amPm(t.text, hour >= 12); break;
      case Kind::ElapsedHours: appendPadded(out, totalSeconds / 3600, t.width); break;
      case Kind::ElapsedMinutes: appendPadded(out, totalSeconds / 60, t.width); break;
      case Kind::ElapsedSeconds: appendPadded(out, totalSeconds, t.width); break;
      case Kind::Literal: case Kind::Digit: out += t.text; break;
      case Kind::DecimalPoint: out.push_back('.'); break;
      case Kind::Percent: out.push_back('%'); break;
      case Kind::Comma: out.push_back(','); break;
      // General and exponent tokens show nothing in a date.
      default: break;
    }
  }
  return true;
}

}  // namespace importdata
