/*
 * Checks how a spreadsheet number and its format code become display text, with day-first dates,
 * Portuguese month and day names and a point for decimals. Each table row is one call:
 * formatGeneral takes the bare value, while NumberFormat is built from a code and then renders the
 * value. The bool given to render picks the date system, false for 1900 and true for 1904.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "importdata/number_format.h"

namespace importdata {
namespace {

TEST(FormatGeneral, ShowsWhatASpreadsheetShows) {
  struct Case {
    double value;
    std::string want;
  };
  // Binary noise must vanish: 0.1 + 0.2 is 0.30000000000000004 as a double and shows as 0.3. A
  // long fraction is cut to four decimals here, yet whole numbers of 13 and 15 digits stay
  // complete, as a barcode needs.
  const std::vector<Case> cases = {
      {12.900000000000001, "12.9"}, {7891234567895, "7891234567895"}, {0.1 + 0.2, "0.3"},
      {1234567.891234, "1234567.8912"}, {1e20, "1E+20"}, {0.00001, "1E-05"}, {-5, "-5"}, {0, "0"},
      {-0.0, "0"}, {123456789012345, "123456789012345"}, {0.5, "0.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatGeneral(c.value), c.want) << c.value;
}

TEST(NumberFormat, RendersCodes) {
  struct Case {
    std::string code;
    double value;
    std::string want;
  };
  // Times are fractions of a day, so 61.26 of these seconds render as 01:01.3 under mm:ss.0.
  const double second = 1.0 / 86400;
  // Halves round away from zero on the decimal digits: -2.5 gives -3, and 2.675, stored slightly
  // below that, still gives 2.68. A value that rounds to zero loses its minus sign. Day 60 is the
  // 1900 system's extra 29 February, so 59 and 61 pin both sides of it.
  const std::vector<Case> cases = {
      {"General", 12.900000000000001, "12.9"},
      {"0", 12.5, "13"},
      {"0", -2.5, "-3"},
      {"0.00", 2.675, "2.68"},
      {"0.00", 12.9, "12.90"},
      {"0.00", -0.001, "0.00"},
      {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"#,##0.00", 0.5, "0.50"},
      {"#,##0", 1500, "1500"},  // no grouping without decimals: "1,500" would read back as 1.5
      {"#,##0", 7891234567895, "7891234567895"},
      {"0%", 0.15, "15%"},
      {"0.00%", 0.1234, "12.34%"},
      {"0.00E+00", 12345, "1.23E+04"},
      {"0.00E+00", 0.00012345, "1.23E-04"},
      {"0.00E+00", 9.999, "1.00E+01"},
      {"##0.0E+0", 12345, "12.3E+3"},
      {"\"R$ \"#,##0.00", 1234.5, "R$ 1,234.50"},
      {"[$R$-416] #,##0.00;[Red]-[$R$-416] #,##0.00", -5, "-R$ 5.00"},
      {"_-\"R$\"\\ * #,##0.00_-;\\-\"R$\"\\ * #,##0.00_-;_-\"R$\"\\ * \"-\"??_-;_-@_-", 12.9, " R$ 12.90 "},
      {"_-\"R$\"\\ * #,##0.00_-;\\-\"R$\"\\ * #,##0.00_-;_-\"R$\"\\ * \"-\"??_-;_-@_-", 0, " R$ -   "},
      {"000000", 123, "000123"},
      {"00000-000", 1234567, "01234-567"},
      {"#", 0, ""},
      {"#.##", 3, "3."},
      {".00", 12.5, "12.50"},
      {"0.0,,", 1234567, "1.2"},
      {"0.00;(0.00);\"zero\"", -3, "(3.00)"},
      {"0.00;(0.00);\"zero\"", 0, "zero"},
      {"[<100]0.0;0", 5, "5.0"},
      {"[<100]0.0;0", 500, "500"},
      {"@", 12.9, "12.9"},
      {"# ?/?", 1.5, "1.5"},
      {"dd/mm/yyyy", 45306, "15/01/2024"},
      {"d-mmm-yy", 45306, "15-jan-24"},
      {"dddd, d \"de\" mmmm \"de\" yyyy", 45306, "segunda-feira, 15 de janeiro de 2024"},
      {"yyyy-mm-dd hh:mm", 45306.5, "2024-01-15 12:00"},
      {"h:mm AM/PM", 0.75, "6:00 PM"},
      {"hh:mm:ss", 0.5 + 1.6 * second, "12:00:02"},
      {"[h]:mm:ss", 1.5, "36:00:00"},
      {"mm:ss.0", 61.26 * second, "01:01.3"},
      {"dd/mm/yyyy", 59, "28/02/1900"},
      {"dd/mm/yyyy", 60, "29/02/1900"},
      {"dd/mm/yyyy", 61, "01/03/1900"},
      {"dd/mm/yyyy", -1, "-1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NumberFormat(c.code).render(c.value, false), c.want) << c.code << " with " << c.value;
  }
}

TEST(NumberFormat, BuiltinsAndThe1904System) {
  EXPECT_EQ(NumberFormat(NumberFormat::builtinCode(14)).render(45306, false), "15/01/2024");
  EXPECT_EQ(NumberFormat(NumberFormat::builtinCode(4)).render(1234.5, false), "1,234.50");
  EXPECT_EQ(NumberFormat(NumberFormat::builtinCode(10)).render(0.5, false), "50.00%");
  EXPECT_EQ(NumberFormat::builtinCode(0), "");
  // Day 0 of the 1904 system is a real date, its first day.
  EXPECT_EQ(NumberFormat("dd/mm/yyyy").render(0, true), "01/01/1904");
}

}  // namespace
}  // namespace importdata
