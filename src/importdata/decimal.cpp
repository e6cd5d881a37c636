/*
 * Rounds a positive double by its 15 significant decimal digits instead of its binary value, so
 * 1.005 to two places gives 1.01. of splits the number into digits and the place of the point;
 * roundFixed returns the whole and fraction digits apart, leaving the whole part empty when the
 * result is below 1.
 */
#include "importdata/decimal.h"

#include <charconv>

#include <string_view>

namespace importdata {

Decimal Decimal::of(double v) {
  Decimal d;
  if (!(v > 0)) return d;
  char buffer[32];
  auto written = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific, 14);
  std::string_view s(buffer, static_cast<size_t>(written.ptr - buffer));  // d.dddddddddddddde±XX
  size_t e = s.find('e');
  int exponent = 0;
  // from_chars rejects a plus sign, so it is skipped; a minus is kept.
  std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), exponent);
  d.digits.push_back(s[0]);
  for (size_t i = 2; i < e; ++i) d.digits.push_back(s[i]);
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  d.point = exponent + 1;
  return d;
}

void Decimal::roundFixed(int fractionDigits, std::string& integer, std::string& fraction) const {
  std::string kept = digits;
  int at = point;
  long keep = static_cast<long>(point) + fractionDigits;
  if (keep < 0) {
    kept.clear();
  } else if (static_cast<size_t>(keep) < kept.size()) {
    bool roundUp = kept[static_cast<size_t>(keep)] >= '5';
    kept.resize(static_cast<size_t>(keep));
    if (roundUp) {
      size_t i = kept.size();
      while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
      // Only nines were kept: 9.995 to two places turns 999 into 000, then 1000, and moving the
      // point gives 10.00.
      if (i == 0) {
        kept.insert(kept.begin(), '1');
        ++at;
      } else {
        ++kept[i - 1];
      }
    }
  }
  while (!kept.empty() && kept.back() == '0') kept.pop_back();
  if (kept.empty()) at = 0;

  integer.clear();
  fraction.clear();
  for (int i = 0; i < at; ++i) integer.push_back(static_cast<size_t>(i) < kept.size() ? kept[static_cast<size_t>(i)] : '0');
  for (int i = 0; i < fractionDigits; ++i) {
    // A negative index stands for a zero before the first digit, as in 0.05.
    int index = at + i;
    fraction.push_back(index >= 0 && static_cast<size_t>(index) < kept.size() ? kept[static_cast<size_t>(index)] : '0');
  }
}

}  // namespace importdata
