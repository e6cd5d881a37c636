#pragma once
// Decimal digits of a double as a spreadsheet sees them: 15 significant digits, then rounded half away
// from zero at a decimal place, so 2.675 shown with two decimals is 2.68 (binary noise never decides).
#include <string>

namespace importdata {

struct Decimal {
  std::string digits;  // significant digits without leading or trailing zeros; empty for zero
  int point = 0;       // the value is 0.digits times 10^point

  static Decimal of(double nonNegative);
  bool isZero() const { return digits.empty(); }
  // Shifted by a power of ten.
  Decimal scaled(int powerOfTen) const { return Decimal{digits, isZero() ? 0 : point + powerOfTen}; }
  // Rounded to fractionDigits places: the integer digits (empty for zero) and exactly fractionDigits digits.
  void roundFixed(int fractionDigits, std::string& integer, std::string& fraction) const;
};

}  // namespace importdata
