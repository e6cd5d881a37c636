// POST "/api/products/import": a whole price list in one request, as CSV with named columns or as JSON,
// written in one transaction or not at all.
#include <algorithm>

#include <fmt/format.h>

#include "catalog/packed_products.h"
#include "catalog/product.h"
#include "httpapi/catalog_json.h"
#include "httpapi/imports/dry_run.h"
#include "httpapi/imports/import_answer.h"
#include "httpapi/imports/routes.h"
#include "httpapi/jsonio.h"
#include "httpapi/started_by.h"
#include "importdata/csv_products.h"
#include "importdata/limits.h"
#include "importdata/mapping.h"
#include "util/text.h"

namespace httpapi {
namespace {

// Takes a whole product list in one request and picks the CSV or the JSON reader by the
// Content-Type. Both readers check size, count and content before a writer is made, so a refused
// list reaches neither the dry run nor the write. They then end alike: a dry run hands the
// products and the writer to answerDryRun, otherwise writeProducts runs at once and answerImport
// reports the result.
constexpr int64_t maxImportJSONBody = 20971520;

struct productsBody {
  std::vector<catalog::Product> products;
};

}  // namespace
}  // namespace httpapi

template <>
struct json::Record<httpapi::productsBody> {
  static constexpr auto fields = std::make_tuple(json::field("products", &httpapi::productsBody::products));
};

namespace httpapi {

namespace {

void importCSV(Server& server, const http::Request& request, http::Response& response) {
  // The route admits bodies up to the larger JSON limit, so the smaller CSV limit has to be
  // enforced here.
  if (request.body.size() > importdata::maxCSVBody) {
    writeError(response, 400, "arquivo CSV invalido ou maior que 10 MB");
    return;
  }
  importdata::BadRows badRows;
  // parseCSV fills badRows as it goes, so that a refusal can list the rows at fault.
  auto parsed = importdata::parseCSV(request.body, importdata::maxImportedProducts, &badRows);
  if (!parsed) {
    writeSourceRefusal(response, 400, parsed.error(), badRows);
    return;
  }
  if (parsed->count > importdata::maxImportedProducts) {
    writeError(response, 400, fmt::format("a importacao nao pode exceder {} produtos", importdata::maxImportedProducts));
    return;
  }
  importdata::ProductWriter write = catalogWriter(server, {catalog::SourceKind::Bulk, "", startedBy(request)});
  // Returns before the write. The products are moved out of parsed, which must not be used after
  // this.
  if (dryRunRequested(request)) return answerDryRun(server, response, std::move(parsed->products), {}, {write});
  answerImport(response, importdata::writeProducts(parsed->products, write));
}

void importJSON(Server& server, const http::Request& request, http::Response& response) {
  productsBody body;
  if (!decodeJSONLimit(response, request, body, maxImportJSONBody, "importacao JSON invalida ou maior que 20 MB")) return;
  if (body.products.empty() || body.products.size() > importdata::maxImportedProducts) {
    writeError(response, 400, fmt::format("a importacao deve conter entre 1 e {} produtos", importdata::maxImportedProducts));
    return;
  }
  // Products are packed one by one as they pass validation; the first invalid one ends the request
  // with nothing written.
  catalog::PackedProducts products;
  for (size_t i = 0; i < body.products.size(); ++i) {
    if (auto valid = catalog::validateProduct(body.products[i]); !valid) {
      // Counted from 1 for people: the element at index 0 is "produto 1".
      writeError(response, 400, fmt::format("produto {}: {}", i + 1, valid.error().text()));
      return;
    }
    products.add(body.products[i]);
  }
  // Assigning a new vector gives the memory back, where clear() would keep the capacity.
  body.products = std::vector<catalog::Product>();  // not held through the write
  importdata::ProductWriter write = catalogWriter(server, {catalog::SourceKind::Bulk, "", startedBy(request)});
  if (dryRunRequested(request)) return answerDryRun(server, response, std::move(products), {}, {write});
  answerImport(response, importdata::writeProducts(products, write));
}

void importProducts(Server& server, const http::Request& request, http::Response& response) {
  std::string_view contentType = request.header("Content-Type");
  // Parameters are cut off and case is ignored: "Text/CSV; charset=utf-8" becomes "text/csv".
  // Without a semicolon find gives npos and substr keeps the whole value.
  const std::string kind = util::asciiLower(util::trimSpace(contentType.substr(0, contentType.find(';'))));
  // A request without a Content-Type is read as CSV.
  if (kind.empty() || kind == "text/csv" || kind == "application/csv") {
    importCSV(server, request, response);
  } else if (kind == "application/json") {
    importJSON(server, request, response);
  } else {
    writeError(response, 415, "use um arquivo CSV ou uma importacao JSON de produtos");
  }
}

}  // namespace

void bindBulkImportRoutes(Server&, RouteTable& routes) {
  // One route serves both formats, so its body limit is the larger of the two.
  routes.guardedRoute("/api/products/import", {{"POST", importProducts, maxImportJSONBody}});
}

}  // namespace httpapi
