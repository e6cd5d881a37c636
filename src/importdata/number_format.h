#pragma once
// Spreadsheet number formats: a cell's number rendered as a spreadsheet shows it. Covers what price lists
// use: General, integer and fixed decimals, thousands separators, percent, scientific, currency and other
// literals, and date/time formats. Fractions render as General.
//
// Separators are those the format code is written with ("," thousands, "." decimals). What depends on the
// machine's locale in a spreadsheet (the built-in short date, month and weekday names) follows pt-BR, the
// stores' locale.
#include <memory>
#include <string>
#include <string_view>

namespace importdata {

// General: integers in full up to 15 digits (a 13-digit barcode stays its digits), other values rounded
// to 11 significant digits with trailing zeros dropped (12.900000000000001 shows as 12.9), the scientific
// form for very large or small magnitudes.
std::string formatGeneral(double value);

struct FormatSections;

class NumberFormat {
public:
  // A format code as written in styles.xml ("#,##0.00", "dd/mm/yyyy", "\"R$\" #,##0.00;[Red]-...").
  explicit NumberFormat(std::string_view code);
  ~NumberFormat();
  NumberFormat(const NumberFormat&) = delete;
  NumberFormat& operator=(const NumberFormat&) = delete;

  // The code of a built-in format id; empty for General and for ids without a fixed code.
  static std::string_view builtinCode(int id);

  // date1904: serial dates count from 1904-01-01 instead of 1899-12-31.
  std::string render(double value, bool date1904) const;

private:
  std::unique_ptr<FormatSections> sections_;
};

}  // namespace importdata
