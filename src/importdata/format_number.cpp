// Rendering of numbers with a number section: digit placeholders, decimals, thousands, percent, exponent.
#include <algorithm>
#include <cmath>

#include "importdata/decimal.h"
#include "importdata/format_sections.h"
#include "importdata/number_format.h"

namespace importdata {
namespace {

using Kind = FormatToken::Kind;
using Tokens = std::vector<FormatToken>;

// Token index ranges, each end exclusive: the integer part is [0, intEnd), the fraction
// [fracBegin, fracEnd), and the exponent runs from expBegin to the end. fracBegin equals intEnd
// exactly when there is no decimal point, which renderNumber relies on.
struct Zones {
  size_t intEnd, fracBegin, fracEnd, expBegin;
  bool hasExponent = false;
};

// The first exponent counts, and the first point before it. "0.00E+00" has its point at 1 and its
// exponent at 4, giving intEnd 1, fracBegin 2, fracEnd 4 and expBegin 5.
Zones findZones(const Tokens& tokens) {
  size_t point = tokens.size();
  size_t exponent = tokens.size();
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind == Kind::Exponent && exponent == tokens.size()) exponent = i;
    if (tokens[i].kind == Kind::DecimalPoint && point == tokens.size() && exponent == tokens.size()) point = i;
  }
  Zones z;
  z.intEnd = std::min(point, exponent);
  z.fracBegin = point < exponent ? point + 1 : z.intEnd;
  z.fracEnd = exponent;
  z.expBegin = exponent < tokens.size() ? exponent + 1 : tokens.size();
  z.hasExponent = exponent < tokens.size();
  return z;
}

size_t countDigits(const Tokens& tokens, size_t begin, size_t end) {
  return static_cast<size_t>(std::count_if(tokens.begin() + static_cast<std::ptrdiff_t>(begin),
                                           tokens.begin() + static_cast<std::ptrdiff_t>(end),
                                           [](const FormatToken& t) { return t.kind == Kind::Digit; }));
}

// What an unused placeholder shows: "0" a zero, "?" a space, "#" nothing.
std::string_view padding(const FormatToken& t) { return t.text == "0" ? "0" : t.text == "?" ? " " : ""; }

// The integer digits placed right to left into the placeholders; the leftmost takes any surplus.
// Literals between placeholders stay where they are, except in a grouped number.
std::string renderInteger(const Tokens& tokens, size_t end, const std::string& digits, bool grouping) {
  // For "000" the digit string "5" fills as "0", "0", "5". For "00" the string "1234" fills as
  // "3", "4", and the surplus "12" then goes in front of the first, so no digit is lost.
  const size_t placeholders = countDigits(tokens, 0, end);
  std::vector<std::string> filled;
  for (size_t i = 0; i < end; ++i) {
    if (tokens[i].kind != Kind::Digit) continue;
    size_t fromRight = placeholders - 1 - filled.size();
    filled.emplace_back(fromRight < digits.size() ? std::string(1, digits[digits.size() - 1 - fromRight])
                                                  : std::string(padding(tokens[i])));
  }
  if (!filled.empty() && digits.size() > placeholders) filled[0].insert(0, digits, 0, digits.size() - placeholders);

  std::string grouped;
  if (grouping) {
    std::string number;
    for (const auto& f : filled) number += f;
    // Counts real digits only, because "?" may have put spaces in the text. A comma follows a
    // digit when the number of digits still to come is a multiple of 3: 1234567 has 6 left after
    // the 1.
    size_t left = static_cast<size_t>(std::count_if(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }));
    for (char c : number) {
      grouped.push_back(c);
      if (c >= '0' && c <= '9' && --left > 0 && left % 3 == 0) grouped.push_back(',');
    }
  }

  std::string out;
  size_t k = 0;
  for (size_t i = 0; i < end; ++i) {
    const auto& t = tokens[i];
    const bool inside = k > 0 && k < placeholders;  // between the first and the last placeholder
    if (t.kind == Kind::Digit) {
      // A grouped number is written whole at the first placeholder, and the other placeholders
      // then add nothing.
      if (!grouping) out += filled[k];
      else if (k == 0) out += grouped;
      ++k;
    } else if (t.kind == Kind::Comma) {
      // A comma before the first placeholder is plain text; later ones have already been used for
      // grouping or scaling.
      if (k == 0) out.push_back(',');
    } else if (t.kind == Kind::Percent) {
      out.push_back('%');
    } else if (t.kind == Kind::Literal && !(grouping && inside)) {
      out += t.text;
    }
  }
  return out;
}

// Fraction digits left to right; trailing zeros vanish under "#" and turn into spaces under "?".
std::string renderFraction(const Tokens& tokens, size_t begin, size_t end, const std::string& digits) {
  // digits must hold one character for each placeholder in the range, which roundFixed ensures
  // when given the same count.
  std::vector<std::string> shown;
  for (size_t i = begin, k = 0; i < end; ++i) {
    if (tokens[i].kind == Kind::Digit) shown.emplace_back(1, digits[k++]);
  }
  size_t k = shown.size();
  // Walks back from the right and stops at the first non-zero digit or "0" placeholder. Under
  // "0.0##" the digits "500" lose both last zeros, while "000" keeps the first.
  for (size_t i = end; i-- > begin && k > 0;) {
    if (tokens[i].kind != Kind::Digit) continue;
    --k;
    if (shown[k] != "0" || tokens[i].text == "0") break;
    shown[k] = tokens[i].text == "?" ? " " : "";
  }
  std::string out;
  for (size_t i = begin, j = 0; i < end; ++i) {
    const auto& t = tokens[i];
    if (t.kind == Kind::Digit) out += shown[j++];
    else if (t.kind == Kind::Literal) out += t.text;
    else if (t.kind == Kind::Percent) out.push_back('%');
  }
  return out;
}

std::string renderExponent(const Tokens& tokens, size_t begin, const FormatToken& marker, int exponent) {
  std::string out = exponent < 0 ? "-" : marker.plus ? "+" : "";
  std::string digits = std::to_string(std::abs(exponent));
  // Only "0" placeholders demand digits, so exponent 5 under "E+00" shows as +05; a longer
  // exponent is shown in full.
  size_t minimum = static_cast<size_t>(std::count_if(tokens.begin() + static_cast<std::ptrdiff_t>(begin), tokens.end(),
                                                     [](const FormatToken& t) { return t.kind == Kind::Digit && t.text == "0"; }));
  if (digits.size() < minimum) digits.insert(0, minimum - digits.size(), '0');
  out += digits;
  for (size_t i = begin; i < tokens.size(); ++i) {
    if (tokens[i].kind == Kind::Literal) out += tokens[i].text;
  }
  return out;
}

bool hasNonZero(const std::string& s) { return s.find_first_of("123456789") != std::string::npos; }

}  // namespace

// Works on decimal digits throughout: the format's scaling is applied first, then rounding to the
// fraction placeholders, then the zones are filled from left to right. The minus comes last
// because it depends on what is left after rounding.
std::string renderNumber(const FormatSection& section, double value, bool negative) {
  const Tokens& tokens = section.tokens;
  const Zones zones = findZones(tokens);

  // Commas between integer placeholders group thousands; commas after the last placeholder of the number
  // ("0.0,,") divide it by 1000 each.
  bool grouping = false;
  int thousands = 0;
  // The token count stands for "none found" in these three positions.
  size_t firstDigit = tokens.size();
  size_t lastIntDigit = tokens.size();
  size_t lastDigit = tokens.size();
  for (size_t i = 0; i < zones.fracEnd; ++i) {
    if (tokens[i].kind != Kind::Digit) continue;
    if (firstDigit == tokens.size()) firstDigit = i;
    if (i < zones.intEnd) lastIntDigit = i;
    lastDigit = i;
  }
  for (size_t i = 0; i < zones.fracEnd; ++i) {
    // In "#,##0.0,," the first comma lies before the last integer placeholder and turns grouping
    // on; the two at the end divide by a million together.
    if (tokens[i].kind != Kind::Comma || firstDigit > i) continue;
    if (lastIntDigit != tokens.size() && i < lastIntDigit) grouping = true;
    else if (i > lastDigit) ++thousands;
  }
  int percents = static_cast<int>(std::count_if(tokens.begin(), tokens.end(), [](const FormatToken& t) { return t.kind == Kind::Percent; }));

  // Each percent sign moves the point two places right and each scaling comma three left. Moving
  // the point leaves the digits exact, where multiplying the double could disturb them.
  Decimal d = Decimal::of(value).scaled(2 * percents - 3 * thousands);
  const int fracDigits = static_cast<int>(countDigits(tokens, zones.fracBegin, zones.fracEnd));
  std::string integer, fraction;
  int exponent = 0;
  if (zones.hasExponent) {
    const int width = std::max<int>(1, static_cast<int>(countDigits(tokens, 0, zones.intEnd)));
    // With several integer placeholders and a "#" among them, the exponent is kept a multiple of
    // their number. Under "##0.0E+0", 12345 has e = 4, so the exponent is 3 and the mantissa 12.3.
    bool engineering = width > 1 && std::any_of(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(zones.intEnd),
                                                [](const FormatToken& t) { return t.kind == Kind::Digit && t.text == "#"; });
    if (!d.isZero()) {
      int e = d.point - 1;
      // Rounds down for negative values too: -4 by 3 gives -2, hence exponent -6, where plain
      // division would give -1 and a mantissa below 1.
      auto floorDiv = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
      exponent = engineering ? floorDiv(e, width) * width : e - (width - 1);
    }
    d.scaled(-exponent).roundFixed(fracDigits, integer, fraction);
    // Rounding can carry into a further digit: 9.99 under "0.0E+0" becomes 10.0. The exponent is
    // then raised and the unrounded value rounded again, giving 1.0E+1.
    if (static_cast<int>(integer.size()) > width) {
      exponent += engineering ? width : 1;
      d.scaled(-exponent).roundFixed(fracDigits, integer, fraction);
    }
  } else {
    d.roundFixed(fracDigits, integer, fraction);
  }

  // A thousands separator in a number shown without decimals would read back as a decimal comma
  // ("1,234" is 1.234 to a price reader), so integers are shown ungrouped.
  const bool group = grouping && (fracDigits > 0 || zones.hasExponent);

  std::string out;
  bool general = false;
  // A General token in the integer part takes over the number: it is shown from the unscaled
  // value, and only literals are kept around it.
  for (size_t i = 0; i < zones.intEnd; ++i) general = general || tokens[i].kind == Kind::General;
  if (general) {
    for (const auto& t : tokens) {
      if (t.kind == Kind::General) out += formatGeneral(value);
      else if (t.kind == Kind::Literal) out += t.text;
    }
    return negative && value != 0 ? "-" + out : out;
  }

  out = renderInteger(tokens, zones.intEnd, integer, group);
  // A format such as ".00" has no integer placeholder, so the integer digits are put before the
  // point here; 12.5 shows as 12.50.
  if (countDigits(tokens, 0, zones.intEnd) == 0 && zones.fracBegin != zones.intEnd) out += integer;
  if (zones.fracBegin != zones.intEnd) out.push_back('.');
  out += renderFraction(tokens, zones.fracBegin, zones.fracEnd, fraction);
  if (zones.hasExponent) out += "E" + renderExponent(tokens, zones.expBegin, tokens[zones.fracEnd], exponent);

  // A value that rounds to zero loses its minus: -0.001 under "0.00" shows as 0.00.
  if (negative && (hasNonZero(integer) || hasNonZero(fraction))) out.insert(0, "-");
  return out;
}

}  // namespace importdata
