// Parsing of spreadsheet number format codes into sections of tokens.
#include <charconv>

#include "importdata/format_sections.h"
#include "util/text.h"

namespace importdata {
namespace {

using Kind = FormatToken::Kind;

// Folds ASCII letters only; other bytes, such as those of UTF-8 text, pass through unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Splits at ";" outside quotes, brackets and escapes.
std::vector<std::string_view> splitSections(std::string_view code) {
  // The result has at least one part, and empty sections are kept because their position matters:
  // "0;;" gives "0", "" and "".
  std::vector<std::string_view> parts;
  size_t start = 0;
  bool quoted = false;
  bool bracket = false;
  for (size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (quoted) {
      quoted = c != '"';
    } else if (bracket) {
      bracket = c != ']';
    } else if (c == '"') {
      quoted = true;
    } else if (c == '[') {
      bracket = true;
    } else if (c == '\\' || c == '_' || c == '*') {
      // The character after these three belongs to them, so a ";" there does not end the section.
      ++i;
    } else if (c == ';') {
      parts.push_back(code.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(code.substr(start));
  return parts;
}

// Counts how often letter repeats from i on, in either case. Only the text is folded, so letter
// itself must be lower case.
size_t runLength(std::string_view s, size_t i, char letter) {
  size_t n = 0;
  while (i + n < s.size() && lower(s[i + n]) == letter) ++n;
  return n;
}

void addLiteral(FormatSection& section, std::string_view text) {
  if (text.empty()) return;
  auto& tokens = section.tokens;
  // Unquoted text arrives one character at a time; joining it to the literal before it keeps a run
  // of text in one token.
  if (!tokens.empty() && tokens.back().kind == Kind::Literal) {
    tokens.back().text.append(text);
  } else {
    tokens.emplace_back(Kind::Literal, std::string(text));
  }
}

// The contents of "[...]": a colour, a condition, a currency or locale, or an elapsed time.
void addBracket(FormatSection& section, std::string_view inside) {
  if (inside.empty()) return;
  if (inside.front() == '$') {
    std::string_view currency = inside.substr(1);
    // The symbol ends at the first "-", after which the locale follows: "$R$-416" leaves "R$".
    // "$-416" leaves nothing, and addLiteral drops it. Without a "-" the whole rest is the symbol.
    addLiteral(section, currency.substr(0, currency.find('-')));
    return;
  }
  if (inside.front() == '<' || inside.front() == '>' || inside.front() == '=') {
    // "<=", ">=" and "<>" take two characters, "<", ">" and "=" one; what follows is the operand.
    size_t opLength = inside.size() > 1 && (inside[1] == '=' || inside[1] == '>') ? 2 : 1;
    std::string_view number = util::trimSpace(inside.substr(opLength));
    FormatCondition condition{std::string(inside.substr(0, opLength))};
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), condition.operand);
    // The operand must be a number to its last character; otherwise the section stays without a
    // condition.
    if (ec == std::errc() && end == number.data() + number.size()) section.condition = condition;
    return;
  }
  char letter = lower(inside.front());
  // The same letter must fill the whole bracket, so "[hh]" is elapsed hours of width 2, while
  // "[hm]" adds no token.
  if ((letter == 'h' || letter == 'm' || letter == 's') && runLength(inside, 0, letter) == inside.size()) {
    Kind kind = letter == 'h' ? Kind::ElapsedHours : letter == 'm' ? Kind::ElapsedMinutes : Kind::ElapsedSeconds;
    section.tokens.emplace_back(kind, std::string(), static_cast<int>(inside.size()));
    section.isDate = true;
  }
  // Colours ("[Red]", "[Color10]") and other switches do not change the text.
}

bool startsWithFold(std::string_view s, size_t i, std::string_view word) {
  return util::startsWithFoldASCII(s.substr(i), word);
}

FormatSection parseSection(std::string_view code) {
  FormatSection section;
  for (size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    char l = lower(c);
    if (c == '"') {
      size_t end = code.find('"', i + 1);
      // An unclosed quote runs to the end of the code.
      if (end == std::string_view::npos) end = code.size();
      addLiteral(section, code.substr(i + 1, end - i - 1));
      i = end;
    } else if (c == '\\') {
      if (i + 1 < code.size()) addLiteral(section, code.substr(++i, 1));
    } else if (c == '_') {
      ++i;
      // The code asks for a gap as wide as the next character; in text that becomes one space and
      // the character itself is skipped.
      addLiteral(section, " ");
    } else if (c == '*') {
      ++i;  // a fill to the column's width: nothing to show in text
    } else if (c == '[') {
      size_t end = code.find(']', i + 1);
      if (end == std::string_view::npos) end = code.size();
      addBracket(section, code.substr(i + 1, end - i - 1));
      i = end;
    } else if (startsWithFold(code, i, "general")) {
      section.tokens.emplace_back(Kind::General);
      // Together with the loop's own step this passes the seven letters of "general".
      i += 6;
    } else if (c == '@') {
      section.tokens.emplace_back(Kind::General);
    } else if (c == '0' || c == '#' || c == '?') {
      section.tokens.emplace_back(Kind::Digit, std::string(1, c));
      section.hasDigits = true;
    } else if (c == '.') {
      // A point is a sub-second only directly after a seconds token and before a zero; elsewhere
      // it is a decimal point. In "ss.0000" all four zeros are consumed but the width stops at 3.
      bool afterSeconds = !section.tokens.empty() && (section.tokens.back().kind == Kind::Second ||
                                                      section.tokens.back().kind == Kind::ElapsedSeconds);
      size_t zeros = runLength(code, i + 1, '0');
      if (afterSeconds && zeros > 0) {
        section.tokens.emplace_back(Kind::SubSecond, std::string(), static_cast<int>(std::min<size_t>(zeros, 3)));
        i += zeros;
      } else {
        section.tokens.emplace_back(Kind::DecimalPoint);
      }
    } else if (c == ',') {
      section.tokens.emplace_back(Kind::Comma);
    } else if (c == '%') {
      section.tokens.emplace_back(Kind::Percent);
    } else if (l == 'e' && i + 1 < code.size() && (code[i + 1] == '+' || code[i + 1] == '-')) {
      // An "e" without a sign is not an exponent and falls through to plain text. The sign is
      // consumed here and survives only as the plus flag.
      section.tokens.emplace_back(Kind::Exponent, std::string(), 0, code[i + 1] == '+');
      ++i;
    } else if (startsWithFold(code, i, "am/pm")) {
      // Matched as a whole, since on its own the "m" in it would be read as a month.
      section.tokens.emplace_back(Kind::AmPm, std::string(code.substr(i, 5)));
      section.hasAmPm = true;
      i += 4;
    } else if (startsWithFold(code, i, "a/p")) {
      section.tokens.emplace_back(Kind::AmPm, std::string(code.substr(i, 3)));
      section.hasAmPm = true;
      i += 2;
    } else if (l == 'y' || l == 'm' || l == 'd' || l == 'h' || l == 's') {
      size_t n = runLength(code, i, l);
      Kind kind = l == 'y' ? Kind::Year : l == 'm' ? Kind::Month : l == 'd' ? Kind::Day : l == 'h' ? Kind::Hour : Kind::Second;
      // Every "m" starts out as a month, because what decides it may come later in the code;
      // resolveMinutes settles it once the section is complete.
      section.tokens.emplace_back(kind, std::string(), static_cast<int>(n));
      section.isDate = true;
      i += n - 1;
    } else {
      addLiteral(section, code.substr(i, 1));
    }
  }
  return section;
}

bool isTimeToken(Kind k, bool hours) {
  return hours ? (k == Kind::Hour || k == Kind::ElapsedHours) : (k == Kind::Second || k == Kind::ElapsedSeconds);
}

bool isDateTimeToken(Kind k) {
  switch (k) {
    case Kind::Year: case Kind::Month: case Kind::Day: case Kind::Hour: case Kind::Minute: case Kind::Second:
    case Kind::ElapsedHours: case Kind::ElapsedMinutes: case Kind::ElapsedSeconds:
      return true;
    default:
      return false;
  }
}

// "m" and "mm" are minutes right after hours or right before seconds (other tokens in between ignored).
void resolveMinutes(FormatSection& section) {
  auto& tokens = section.tokens;
  for (size_t i = 0; i < tokens.size(); ++i) {
    // Three or more letters can only be a month name, so they are never turned into minutes.
    if (tokens[i].kind != Kind::Month || tokens[i].width > 2) continue;
    bool minute = false;
    // The nearest date or time token on the left is asked first. In "dd/mm/yyyy hh:mm" the first
    // "mm" follows a day and precedes a year, so it stays a month; the second follows hours and
    // becomes minutes.
    for (size_t j = i; j-- > 0;) {
      if (isDateTimeToken(tokens[j].kind)) {
        minute = isTimeToken(tokens[j].kind, true);
        break;
      }
    }
    // The right side is searched only if the left gave no hours, as in "mm:ss", where the seconds
    // make it minutes.
    for (size_t j = i + 1; !minute && j < tokens.size(); ++j) {
      if (isDateTimeToken(tokens[j].kind)) {
        minute = isTimeToken(tokens[j].kind, false);
        break;
      }
    }
    if (minute) tokens[i].kind = Kind::Minute;
  }
}

// A "/" between digit placeholders makes a fraction ("# ?/?").
bool isFraction(const FormatSection& section) {
  // Date sections are left out because their slashes separate days, months and years.
  if (section.isDate || !section.hasDigits) return false;
  for (const auto& t : section.tokens) {
    if (t.kind == Kind::Literal && t.text.find('/') != std::string::npos) return true;
  }
  return false;
}

}  // namespace

bool FormatCondition::matches(double v) const {
  if (op == "<") return v < operand;
  if (op == "<=") return v <= operand;
  if (op == ">") return v > operand;
  if (op == ">=") return v >= operand;
  if (op == "<>") return v != operand;
  // The "=" operator ends up here.
  return v == operand;
}

FormatSections parseFormatCode(std::string_view code) {
  FormatSections parsed;
  for (std::string_view part : splitSections(code)) {
    FormatSection section = parseSection(part);
    // This needs the tokens on both sides, so it runs after the section has been parsed
    // completely. The sections keep the order they have in the code.
    resolveMinutes(section);
    section.isFraction = isFraction(section);
    parsed.sections.push_back(std::move(section));
  }
  return parsed;
}

}  // namespace importdata
