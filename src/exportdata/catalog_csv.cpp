#include <charconv>
#include <system_error>

#include "exportdata/catalog_export.h"

namespace exportdata {
namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// Quotes a field that holds the separator, a quote or a line break, doubling its quotes (RFC 4180).
void appendField(std::string& out, std::string_view field) {
  if (field.find_first_of(";\"\r\n") == std::string_view::npos) {
    out += field;
    return;
  }
  out.push_back('"');
  for (char c : field) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

// The shortest fixed-point text that reads back as the same double, with a decimal comma: the import
// reads a lone comma as the decimal point, and no thousands separator is written.
void appendPrice(std::string& out, double price) {
  char text[400];  // the largest double has 309 integer digits
  auto [end, ec] = std::to_chars(text, text + sizeof text, price, std::chars_format::fixed);
  if (ec != std::errc()) end = std::to_chars(text, text + sizeof text, price).ptr;
  for (const char* p = text; p != end; ++p) out.push_back(*p == '.' ? ',' : *p);
}

}  // namespace

std::string catalogCSV(std::span<const catalog::Product> products) {
  std::string out(byteOrderMark);
  out.reserve(64 * (products.size() + 1));
  for (size_t i = 0; i < catalogHeaders.size(); ++i) {
    if (i > 0) out.push_back(';');
    out += catalogHeaders[i];
  }
  out += "\r\n";
  for (const catalog::Product& p : products) {
    appendField(out, p.Barcode);
    out.push_back(';');
    appendField(out, p.Name);
    out.push_back(';');
    appendPrice(out, p.Price);
    out.push_back(';');
    appendField(out, p.Unit);
    out += "\r\n";
  }
  return out;
}

}  // namespace exportdata
