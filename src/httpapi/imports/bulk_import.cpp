// POST "/api/products/import": a whole price list in one request, as CSV with named columns or as JSON,
// written in one transaction or not at all.
#include "httpapi/bulk_import.h"

#include <algorithm>

#include <fmt/format.h>

#include "catalog/product_rules.h"
#include "httpapi/catalog_json.h"
#include "httpapi/file_import.h"
#include "httpapi/jsonio.h"
#include "httpapi/routes.h"
#include "importdata/csv_reader.h"
#include "importdata/limits.h"
#include "importdata/mapping.h"
#include "util/text.h"

namespace httpapi {
namespace {

constexpr int64_t maxImportJSONBody = 20971520;

struct productsBody {
  std::vector<catalog::Product> products;
};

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
  if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  return c;
}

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
}  // namespace httpapi

template <>
struct json::Record<httpapi::productsBody> {
  static constexpr auto fields = std::make_tuple(json::field("products", &httpapi::productsBody::products));
};

namespace httpapi {

std::string normalizeColumn(std::string_view header) {
  std::string_view text = util::trimSpace(header);
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t width;
    char32_t c = util::decodeRune(text, i, width);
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

util::Result<CSVProducts> parseCSV(std::string_view body, size_t maxKept) {
  body = importdata::dropByteOrderMark(body);
  if (util::trimSpace(body).empty()) return util::Error("o arquivo CSV esta vazio");
  std::string_view first = importdata::firstLine(body);
  const char delimiter = std::count(first.begin(), first.end(), ';') > std::count(first.begin(), first.end(), ',') ? ';' : ',';

  importdata::CSVReader reader(body, delimiter);
  importdata::CSVRecord record;
  auto header = reader.next(record);
  if (!header) return header.error().wrap("CSV invalido");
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
  const size_t keep = 1 + std::max({barcode.value_or(0), name.value_or(0), price.value_or(0), unit.value_or(0)});

  // Every record is parsed before any row is judged: a parse error anywhere is the answer.
  CSVProducts result;
  // Records are no more than the lines left: sizing the list once spares the copies of its growth.
  if (barcode && name && price) {
    result.products.reserve(std::min(maxKept, static_cast<size_t>(std::count(body.begin(), body.end(), '\n'))));
  }
  std::optional<util::Error> rowError;
  for (;;) {
    auto more = reader.next(record, keep);
    if (!more) return more.error().wrap("CSV invalido");
    if (!*more) break;
    ++result.count;
    if (rowError || !barcode || !name || !price) continue;
    const size_t n = result.count + 1;
    auto cell = [&record](std::optional<size_t> column) {
      return column && *column < record.kept() ? util::trimSpace(record.field(*column)) : std::string_view();
    };
    auto product = importdata::mapImportRow({cell(barcode), cell(name), cell(price), cell(unit)}, n);
    if (!product) {
      rowError = product.error();
      result.products = {};
      continue;
    }
    if (result.products.size() < maxKept) result.products.push_back(std::move(*product));
  }

  if (!*header || result.count == 0) return util::Error("o CSV deve conter cabecalho e ao menos um produto");
  if (!barcode || !name || !price) {
    return util::Error("CSV deve ter as colunas barcode (ou codigo), name (ou nome) e price (ou preco)");
  }
  if (rowError) return *rowError;
  return result;
}

namespace {

void importCSV(Server& server, const http::Request& request, http::Response& response) {
  if (request.body.size() > importdata::maxCSVBody) {
    writeError(response, 400, "arquivo CSV invalido ou maior que 10 MB");
    return;
  }
  auto parsed = parseCSV(request.body, importdata::maxImportedProducts);
  if (!parsed) {
    writeError(response, 400, parsed.error().text());
    return;
  }
  if (parsed->count > importdata::maxImportedProducts) {
    writeError(response, 400, fmt::format("a importacao nao pode exceder {} produtos", importdata::maxImportedProducts));
    return;
  }
  finishImport(server, response, parsed->products);
}

void importJSON(Server& server, const http::Request& request, http::Response& response) {
  productsBody body;
  if (!decodeJSONLimit(response, request, body, maxImportJSONBody, "importacao JSON invalida ou maior que 20 MB")) return;
  if (body.products.empty() || body.products.size() > importdata::maxImportedProducts) {
    writeError(response, 400, fmt::format("a importacao deve conter entre 1 e {} produtos", importdata::maxImportedProducts));
    return;
  }
  for (size_t i = 0; i < body.products.size(); ++i) {
    if (auto valid = catalog::validateProduct(body.products[i]); !valid) {
      writeError(response, 400, fmt::format("produto {}: {}", i + 1, valid.error().text()));
      return;
    }
  }
  finishImport(server, response, body.products);
}

void importProducts(Server& server, const http::Request& request, http::Response& response) {
  if (request.method != "POST") {
    methodNotAllowed(response, "POST");
    return;
  }
  std::string_view contentType = request.header("Content-Type");
  const std::string kind = util::asciiLower(util::trimSpace(contentType.substr(0, contentType.find(';'))));
  if (kind.empty() || kind == "text/csv" || kind == "application/csv") {
    importCSV(server, request, response);
  } else if (kind == "application/json") {
    importJSON(server, request, response);
  } else {
    writeError(response, 415, "use um arquivo CSV ou uma importacao JSON de produtos");
  }
}

}  // namespace

void bindBulkImportRoutes(Server&, RouteTable& routes) { routes.guardedRoute("/api/products/import", importProducts); }

}  // namespace httpapi
