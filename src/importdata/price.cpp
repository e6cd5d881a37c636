/*
 * Strips the currency sign, rewrites the separators to a decimal point, checks the grammar and
 * only then converts. The grammar check comes first because std::from_chars stops at the first
 * character it cannot use and also accepts words such as "inf" and "nan".
 */
#include "importdata/price.h"

#include <charconv>
#include <string>

#include "util/text.h"

namespace importdata {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Optional sign, digits with an optional fraction (at least one digit in all), optional exponent.
bool isDecimalNumber(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // Counts digits on both sides of the point, so "5." and ".5" pass while "." does not.
  size_t digits = 0;
  while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exponentDigits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++exponentDigits;
    if (exponentDigits == 0) return false;
  }
  return i == s.size();
}

// Whether a decimal number too large or too small for a double is too small: its magnitude is below one.
bool underflows(std::string_view s) {
  size_t e = s.find_first_of("eE");
  std::string_view mantissa = s.substr(0, e);
  long long exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = s.substr(e + 1);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    // std::from_chars takes no plus sign, hence the removal above. An exponent too long for a long
    // long is judged by its sign alone.
    if (std::from_chars(digits.data(), digits.data() + digits.size(), exponent).ec != std::errc()) {
      return !digits.empty() && digits.front() == '-';
    }
  }
  // Position of the first significant digit relative to the decimal point.
  size_t point = mantissa.find('.');
  if (point == std::string_view::npos) point = mantissa.size();
  size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return true;
  // The power of ten just above the first significant digit: "1e-400" gives 1 - 400 = -399 and
  // underflows, "1e400" gives 401 and does not; a mantissa of "0.001" starts at -2.
  long long magnitude = first < point ? static_cast<long long>(point - first) : -static_cast<long long>(first - point - 1);
  return magnitude + exponent <= 0;
}

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

}  // namespace

std::optional<double> parsePrice(std::string_view text) {
  std::string s(text);
  replaceAll(s, "R$", "");
  s = std::string(util::trimSpace(s));

  size_t lastComma = s.rfind(',');
  size_t lastDot = s.rfind('.');
  bool hasComma = lastComma != std::string::npos;
  bool hasDot = lastDot != std::string::npos;
  // "1.234,56" becomes "1234.56" here, "12,5" becomes "12.5" in the next branch, and "1,234.56"
  // loses its comma in the last. "1,234,567" becomes "1.234.567", which the grammar check refuses.
  if (hasComma && hasDot && lastDot < lastComma) {
    replaceAll(s, ".", "");
    replaceAll(s, ",", ".");
  } else if (hasComma && !hasDot) {
    replaceAll(s, ",", ".");
  } else {
    replaceAll(s, ",", "");
  }

  std::string_view number = util::trimSpace(s);
  if (!isDecimalNumber(number)) return std::nullopt;
  bool negative = number.front() == '-';
  if (number.front() == '+' || negative) number.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Too small a magnitude counts as zero; too large a one is no price.
    if (!underflows(number)) return std::nullopt;
    value = 0;
  } else if (ec != std::errc() || end != number.data() + number.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace importdata
