/*
 * Converts between util::Time and the date texts of HTTP headers, in whole seconds of UTC.
 * parseHTTPDate tries three layouts in turn, each with a fresh Scanner, and hands the fields to
 * makeTime, which checks their ranges. formatHTTPDate writes just the first layout. Names come
 * from fixed English tables, so the locale plays no part.
 */
#include "http/http_date.h"

#include <fmt/format.h>

#include <array>
#include <chrono>

namespace http {
namespace {

// Starts with Sunday because formatHTTPDate indexes it with weekday::c_encoding, where Sunday is
// 0.
constexpr std::array<std::string_view, 7> shortDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> longDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                      "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A cursor over the text; every reader consumes on success only.
class Scanner {
public:
  explicit Scanner(std::string_view text) : s_(text) {}

  bool literal(std::string_view lit) {
    if (s_.substr(pos_, lit.size()) != lit) return false;
    pos_ += lit.size();
    return true;
  }
  // Tries the names in table order, matching letter case exactly; index is zero-based, so callers
  // add 1 for a month.
  template <size_t N>
  bool name(const std::array<std::string_view, N>& names, int* index = nullptr) {
    for (size_t i = 0; i < N; ++i) {
      if (literal(names[i])) {
        if (index != nullptr) *index = static_cast<int>(i);
        return true;
      }
    }
    return false;
  }
  // Needs exactly width digits, with no sign or spaces. value is untouched on failure.
  bool number(size_t width, int& value) {
    if (pos_ + width > s_.size()) return false;
    int v = 0;
    for (size_t i = pos_; i < pos_ + width; ++i) {
      if (s_[i] < '0' || s_[i] > '9') return false;
      v = v * 10 + (s_[i] - '0');
    }
    value = v;
    pos_ += width;
    return true;
  }
  // asctime's day of the month: a space and one digit, or two digits.
  bool paddedDay(int& value) { return literal(" ") ? number(1, value) : number(2, value); }
  // Checks only the layout; makeTime refuses hours above 23 and minutes or seconds above 59.
  bool clock(int& hh, int& mm, int& ss) {
    return number(2, hh) && literal(":") && number(2, mm) && literal(":") && number(2, ss);
  }
  bool atEnd() const { return pos_ == s_.size(); }

private:
  std::string_view s_;
  size_t pos_ = 0;
};

bool makeTime(int year, int month, int day, int hh, int mm, int ss, util::Time& out) {
  using namespace std::chrono;
  year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                     std::chrono::day{static_cast<unsigned>(day)}};
  // ok() refuses days that the month lacks, such as 30 February, and day 0. A leap second written
  // as 60 is refused too.
  if (!ymd.ok() || hh > 23 || mm > 59 || ss > 59) return false;
  int64_t days = sys_days{ymd}.time_since_epoch().count();
  // For example, 2 January 1970 at 00:00:01 is 1 day, giving 86401.
  out = util::Time{days * 86400 + hh * 3600 + mm * 60 + ss, 0, 0};
  return true;
}

}  // namespace

std::string formatHTTPDate(util::Time t) {
  using namespace std::chrono;
  int64_t seconds = t.unixSeconds;
  // Rounds down for times before 1970, where plain division would round towards zero. For -1 the
  // day is -1 and rem is 86399, which prints as 23:59:59 on 31 December 1969.
  int64_t daysSinceEpoch = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  int64_t rem = seconds - daysSinceEpoch * 86400;
  sys_days day{days{daysSinceEpoch}};
  year_month_day ymd{day};
  weekday wd{day};
  return fmt::format("{}, {:02d} {} {:04d} {:02d}:{:02d}:{:02d} GMT", shortDays[wd.c_encoding()],
                     static_cast<unsigned>(ymd.day()), months[static_cast<unsigned>(ymd.month()) - 1],
                     static_cast<int>(ymd.year()), rem / 3600, rem / 60 % 60, rem % 60);
}

bool parseHTTPDate(std::string_view text, util::Time& out) {
  int year = 0, month = 0, day = 0, hh = 0, mm = 0, ss = 0;
  {
    Scanner s(text);
    // The weekday only has to be a known name; it is not compared with the date.
    if (s.name(shortDays) && s.literal(", ") && s.number(2, day) && s.literal(" ") && s.name(months, &month) &&
        s.literal(" ") && s.number(4, year) && s.literal(" ") && s.clock(hh, mm, ss) && s.literal(" GMT") &&
        s.atEnd()) {
      return makeTime(year, month + 1, day, hh, mm, ss, out);
    }
  }
  {
    // Starts over at the beginning: "Monday, ..." passes the short name "Mon" above and fails only
    // at the comma. Fields left by that attempt do no harm, as a successful match writes them all
    // again.
    Scanner s(text);
    if (s.name(longDays) && s.literal(", ") && s.number(2, day) && s.literal("-") && s.name(months, &month) &&
        s.literal("-") && s.number(2, year) && s.literal(" ") && s.clock(hh, mm, ss) && s.literal(" GMT") &&
        s.atEnd()) {
      // Two-digit years from 69 on are of the twentieth century.
      return makeTime(year >= 69 ? 1900 + year : 2000 + year, month + 1, day, hh, mm, ss, out);
    }
  }
  Scanner s(text);
  // With "Jan  2" the literal takes the first space and paddedDay the second, then a single digit.
  if (s.name(shortDays) && s.literal(" ") && s.name(months, &month) && s.literal(" ") && s.paddedDay(day) &&
      s.literal(" ") && s.clock(hh, mm, ss) && s.literal(" ") && s.number(4, year) && s.atEnd()) {
    return makeTime(year, month + 1, day, hh, mm, ss, out);
  }
  return false;
}

}  // namespace http
