#include "importdata/number_format.h"

#include <cmath>

#include <fmt/format.h>

#include "importdata/format_sections.h"

namespace importdata {
namespace {

// The first conditional or sign-chosen section for a value, and whether it shows the value's minus.
size_t chooseSection(const std::vector<FormatSection>& sections, double v, bool& showMinus) {
  const size_t n = std::min<size_t>(sections.size(), 3);  // a fourth section is for text
  size_t chosen = 0;
  if (sections[0].condition) {
    if (sections[0].condition->matches(v)) chosen = 0;
    else if (n > 1 && sections[1].condition && !sections[1].condition->matches(v) && n > 2) chosen = 2;
    else chosen = n > 1 ? 1 : 0;
    showMinus = v < 0 && (chosen == 0 || sections[chosen].condition.has_value());
    return chosen;
  }
  if (v < 0 && n >= 2) chosen = 1;
  else if (v == 0 && n >= 3) chosen = 2;
  showMinus = v < 0 && chosen == 0;
  return chosen;
}

}  // namespace

std::string formatGeneral(double v) {
  if (v == 0) return "0";
  if (v == std::trunc(v) && std::fabs(v) < 1e15) return fmt::format("{:.0f}", v);
  return fmt::format("{:.11G}", v);
}

NumberFormat::NumberFormat(std::string_view code)
    : sections_(std::make_unique<FormatSections>(parseFormatCode(code))) {}

NumberFormat::~NumberFormat() = default;

std::string_view NumberFormat::builtinCode(int id) {
  switch (id) {
    case 1: return "0";
    case 2: return "0.00";
    case 3: return "#,##0";
    case 4: return "#,##0.00";
    case 5: return "\"R$ \"#,##0;\\-\"R$ \"#,##0";
    case 6: return "\"R$ \"#,##0;[Red]\\-\"R$ \"#,##0";
    case 7: return "\"R$ \"#,##0.00;\\-\"R$ \"#,##0.00";
    case 8: return "\"R$ \"#,##0.00;[Red]\\-\"R$ \"#,##0.00";
    case 9: return "0%";
    case 10: return "0.00%";
    case 11: return "0.00E+00";
    case 12: return "# ?/?";
    case 13: return "# ?" "?/?" "?";  // split: "??/" would read as a trigraph
    case 14: return "dd/mm/yyyy";
    case 15: return "d-mmm-yy";
    case 16: return "d-mmm";
    case 17: return "mmm-yy";
    case 18: return "h:mm AM/PM";
    case 19: return "h:mm:ss AM/PM";
    case 20: return "h:mm";
    case 21: return "h:mm:ss";
    case 22: return "dd/mm/yyyy hh:mm";
    case 37: return "#,##0 ;(#,##0)";
    case 38: return "#,##0 ;[Red](#,##0)";
    case 39: return "#,##0.00;(#,##0.00)";
    case 40: return "#,##0.00;[Red](#,##0.00)";
    case 45: return "mm:ss";
    case 46: return "[h]:mm:ss";
    case 47: return "mmss.0";
    case 48: return "##0.0E+0";
    case 49: return "@";
    default: return "";
  }
}

std::string NumberFormat::render(double value, bool date1904) const {
  const auto& sections = sections_->sections;
  if (sections.empty()) return formatGeneral(value);
  bool showMinus = false;
  const FormatSection& section = sections[chooseSection(sections, value, showMinus)];
  if (section.isDate) {
    std::string out;
    return renderDate(section, value, date1904, out) ? out : formatGeneral(value);
  }
  if (section.isFraction) return formatGeneral(value);
  return renderNumber(section, std::fabs(value), showMinus);
}

}  // namespace importdata
