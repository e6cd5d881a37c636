/*
 * Turns a whole CSV text into products. The text is decoded, the delimiter is guessed from its
 * first line, and the header names are matched to column positions. Each data row then goes
 * through mapImportRow, and its faults are gathered in the bad rows. Broken CSV ends the reading
 * at once; other faults wait for the last record, and a missing column is answered before any bad
 * row.
 */
#include "importdata/csv_products.h"

#include <algorithm>

#include "importdata/csv_reader.h"
#include "importdata/mapping.h"
#include "importdata/text_encoding.h"
#include "util/text.h"

namespace importdata {
namespace {

// Entries must be written as normalizeColumn leaves them, or they never match. Their order is the
// preference: with both "barcode" and "ean" present, "barcode" is used.
const std::vector<std::string_view> barcodeNames = {"barcode", "codigo", "codigodebarras", "ean"};
const std::vector<std::string_view> nameNames = {"name", "nome", "produto"};
const std::vector<std::string_view> priceNames = {"price", "preco", "valor"};
const std::vector<std::string_view> unitNames = {"unit", "unidade"};

bool isKnownName(std::string_view name) {
  for (const auto* names : {&barcodeNames, &nameNames, &priceNames, &unitNames}) {
    if (std::find(names->begin(), names->end(), name) != names->end()) return true;
  }
  return false;
}

// Lower case of the letters a header can carry: ASCII and the accented capitals of Latin-1.
char32_t toLower(char32_t c) {
  // 0xD7 is the multiplication sign, which sits among the accented capitals and has no lower case.
  if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  return c;
}

// Knows small letters only, so toLower has to run first.
char32_t withoutAccent(char32_t c) {
  switch (c) {
    case U'á': case U'à': case U'ã': case U'â': return U'a';
    case U'é': case U'ê': return U'e';
    case U'í': return U'i';
    case U'ó': case U'ô': case U'õ': return U'o';
    case U'ú': return U'u';
    case U'ç': return U'c';
    default: return c;
  }
}

}  // namespace

std::string normalizeColumn(std::string_view header) {
  std::string_view text = util::trimSpace(header);
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t width;
    char32_t c = util::decodeRune(text, i, width);
    // A real U+FFFD takes three bytes in UTF-8, so a width of 1 marks a byte that could not be
    // decoded.
    if (c == 0xFFFD && width == 1) {
      out.push_back(text[i]);  // an invalid byte stays as it is
    } else if (c != U' ' && c != U'_' && c != U'-') {
      util::appendUTF8(out, withoutAccent(toLower(c)));
    }
    i += width;
  }
  return out;
}

std::optional<size_t> findColumn(const std::map<std::string, size_t, std::less<>>& columns,
                                 const std::vector<std::string_view>& names) {
  for (std::string_view name : names) {
    if (auto it = columns.find(name); it != columns.end()) return it->second;
  }
  return std::nullopt;
}

util::Result<CSVProducts> parseCSV(std::string_view file, size_t maxKept, BadRows* badRows) {
  const CSVText decoded(file);
  const std::string_view body = decoded.text();
  BadRows unlisted;
  BadRows& bad = badRows != nullptr ? *badRows : unlisted;
  if (util::trimSpace(body).empty()) return util::Error("o arquivo CSV esta vazio");
  std::string_view first = firstLine(body);
  // A tie, including a line with neither sign, means a comma.
  const char delimiter = std::count(first.begin(), first.end(), ';') > std::count(first.begin(), first.end(), ',') ? ';' : ',';

  CSVReader reader(body, delimiter);
  CSVRecord record;
  auto header = reader.next(record);
  if (!header) {
    bad.add(csvSyntaxFault(reader.syntaxError()));
    return header.error().wrap("CSV invalido");
  }
  // Only the names that can be chosen matter; a later header of the same name wins.
  std::map<std::string, size_t, std::less<>> columns;
  for (size_t i = 0; *header && i < record.size(); ++i) {
    std::string name = normalizeColumn(record.field(i));
    if (isKnownName(name)) columns[name] = i;
  }
  const auto barcode = findColumn(columns, barcodeNames);
  const auto name = findColumn(columns, nameNames);
  const auto price = findColumn(columns, priceNames);
  const auto unit = findColumn(columns, unitNames);
  // One past the highest column in use: columns 0, 2 and 5 give 6. Cells beyond that are not
  // needed.
  const size_t keep = 1 + std::max({barcode.value_or(0), name.value_or(0), price.value_or(0), unit.value_or(0)});

  // Every record is parsed before any row is judged: a parse error anywhere is the answer.
  CSVProducts result;
  std::optional<util::Error> rowError;
  for (;;) {
    auto more = reader.next(record, keep);
    if (!more) {
      bad.add(csvSyntaxFault(reader.syntaxError()));
      return more.error().wrap("CSV invalido");
    }
    if (!*more) break;
    ++result.count;
    // Without the needed columns rows are still read, for the count and for syntax errors, but not
    // judged.
    if (!barcode || !name || !price) continue;
    // The header is row 1, so the first data row is number 2.
    const size_t n = result.count + 1;
    auto cell = [&record](std::optional<size_t> column) {
      // A row shorter than the header yields empty cells instead of a read past its end.
      return column && *column < record.kept() ? util::trimSpace(record.field(*column)) : std::string_view();
    };
    auto product = mapImportRow({cell(barcode), cell(name), cell(price), cell(unit)}, n);
    if (!product) {
      if (!rowError) rowError = product.error();
      bad.add({n, product.error()});
      // The list is already refused, so its products are dropped; rowError keeps later ones from
      // being added.
      result.products.clear();
      continue;
    }
    // Only the keeping stops at maxKept: with a limit of 2 and five valid rows, count is 5 and two
    // products are kept.
    if (!rowError && result.products.size() < maxKept) result.products.add(*product);
  }

  if (!*header || result.count == 0) return util::Error("o CSV deve conter cabecalho e ao menos um produto");
  if (!barcode || !name || !price) {
    return util::Error("CSV deve ter as colunas barcode (ou codigo), name (ou nome) e price (ou preco)");
  }
  if (rowError) return *rowError;
  return result;
}

}  // namespace importdata
