#pragma once
// The parsed form of a number format code, shared by the number and the date renderers.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace importdata {

struct FormatToken {
  enum class Kind {
    Literal,       // text shown as written
    Digit,         // '0', '#' or '?'
    DecimalPoint,
    Comma,         // thousands separator or scaling, decided by its place
    Percent,
    Exponent,      // "E+" or "E-"; digit placeholders after it belong to the exponent
    General,       // "General", or "@" in a number section
    Year, Month, Day, Hour, Minute, Second,
    SubSecond,     // ".0" to ".000" after seconds
    AmPm,          // "AM/PM" or "A/P"
    ElapsedHours, ElapsedMinutes, ElapsedSeconds,
  };
  explicit FormatToken(Kind k, std::string t = {}, int w = 0, bool p = false)
      : kind(k), text(std::move(t)), width(w), plus(p) {}

  Kind kind;
  std::string text;  // Literal: its text; AmPm: the spelling; Digit: the placeholder
  int width = 0;     // letters of a date or time token, digits of a sub-second
  bool plus = false; // Exponent: "E+" shows the sign of positive exponents
};

struct FormatCondition {
  std::string op;  // "<", "<=", ">", ">=", "=", "<>"
  double operand = 0;
  bool matches(double value) const;
};

struct FormatSection {
  std::vector<FormatToken> tokens;
  std::optional<FormatCondition> condition;
  bool isDate = false;
  bool hasDigits = false;
  bool isFraction = false;  // "# ?/?": rendered as General
  bool hasAmPm = false;
};

struct FormatSections {
  std::vector<FormatSection> sections;
};

FormatSections parseFormatCode(std::string_view code);

// Renders with a date or time section; false when the value is no date the calendar can show.
bool renderDate(const FormatSection& section, double serial, bool date1904, std::string& out);
// Renders with a number section; value is never negative here and negative tells whether to show a minus.
std::string renderNumber(const FormatSection& section, double value, bool negative);

}  // namespace importdata
