// The panel's catalogue: one page of products, create, update and delete.
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "catalog/product.h"
#include "catalog/store.h"
#include "httpapi/catalog/routes.h"
#include "httpapi/catalog_json.h"
#include "httpapi/jsonio.h"
#include "httpapi/store_errors.h"
#include "util/log.h"
#include "util/quote.h"
#include "util/text.h"

namespace httpapi {
namespace {

// Turns the panel's product requests into store calls and answers them as JSON. Listing reads a
// size, a page and a search text from the query, works out the offset, and asks the store a second
// time when the page asked for lies past the last one. Create and update decode a body and share
// saveProduct, which validates, upserts and answers; they differ in the success status and in
// where the barcode comes from. Update and delete take it from the path. The handlers keep no
// state between requests: what lasts is in server.store.
constexpr int64_t defaultPageSize = 50;
constexpr int64_t maxPageSize = 200;
constexpr std::string_view productPrefix = "/api/products/";

struct productPage {
  std::vector<catalog::Product> items;
  int64_t total = 0;
  // The page really served, which is lower than the one asked for when that lay past the end.
  int64_t page = 0;
  int64_t page_size = 0;
  // At least 1, even when nothing matches, so page never exceeds pages.
  int64_t pages = 0;
};

}  // namespace
}  // namespace httpapi

// The specialisation has to be declared in a namespace enclosing json and before writeJSON first
// needs it, hence the break in namespace httpapi.
template <>
struct json::Record<httpapi::productPage> {
  using R = httpapi::productPage;
  static constexpr auto fields =
      std::make_tuple(json::field("items", &R::items), json::field("total", &R::total),
                      json::field("page", &R::page), json::field("page_size", &R::page_size),
                      json::field("pages", &R::pages));
};

namespace httpapi {
namespace {

// A decimal integer with an optional sign; nullopt for anything else or out of range.
std::optional<int64_t> parseInteger(std::string_view text) {
  // std::from_chars takes a minus sign but no plus, so the plus is dropped first.
  if (text.starts_with('+')) text.remove_prefix(1);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Comparing end with the end of the text refuses trailing characters: "12x" parses as 12 but
  // stops one character early.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The result is at least 1 as long as fallback is: an absent, malformed, zero or negative value
// gives fallback. listProducts divides by one result and subtracts 1 from the other, relying on
// this.
int64_t queryInteger(const http::Request& request, std::string_view key, int64_t fallback) {
  auto value = parseInteger(request.queryValue(key).value_or(""));
  return value && *value >= 1 ? *value : fallback;
}

void listProducts(Server& server, const http::Request& request, http::Response& response) {
  // No page_size gives 50, 500 is cut to 200.
  int64_t size = std::min(queryInteger(request, "page_size", defaultPageSize), maxPageSize);
  int64_t page = queryInteger(request, "page", 1);
  std::string query = request.queryValue("q").value_or("");
  // The panel's second try when the search as typed finds nothing: "acucar" for "Açúcar".
  const std::string accents = request.queryValue("ignore_accents").value_or("");
  const bool ignoringAccents = accents == "1" || accents == "true";
  // A page whose offset cannot be represented lies beyond the last page.
  bool representable = page - 1 <= std::numeric_limits<int64_t>::max() / size;
  // Page 3 of size 50 starts at offset 100. The check above keeps the multiplication from
  // overflowing a signed integer, which would be undefined behaviour.
  int64_t offset = representable ? size * (page - 1) : std::numeric_limits<int64_t>::max();
  catalog::ProductList list = server.store.ListPage(query, size, offset, ignoringAccents);
  // Division rounded up without adding to Total first: 101 products at 50 a page give 2 + 1 = 3
  // pages.
  int64_t pages = std::max<int64_t>(1, list.Total / size + (list.Total % size != 0 ? 1 : 0));
  if (page > pages) {
    // With 3 pages of 50, a request for page 9 reads again at offset 100 and is answered as page
    // 3. This needs Total to count the matches, not the rows returned.
    list = server.store.ListPage(query, size, (pages - 1) * size, ignoringAccents);
    page = pages;
  }
  writeJSON(response, 200,
            productPage{.items = std::move(list.Products),
                        .total = list.Total,
                        .page = page,
                        .page_size = size,
                        .pages = pages});
}

// Validates and writes a product decoded from the body; status is the success status.
void saveProduct(Server& server, catalog::Product product, int status, http::Response& response) {
  if (auto valid = catalog::validateProduct(product); !valid) {
    writeError(response, 400, valid.error().text());
    return;
  }
  // The record the store gives back is answered, not the one decoded from the body.
  auto saved = server.store.Upsert(product);
  if (!saved) {
    // The store's own error goes to the log; the panel gets a general text.
    util::logf("save product {}: {}", util::quote(product.Barcode), saved.error().text());
    writeError(response, 500, "nao foi possivel salvar o produto");
    return;
  }
  writeJSON(response, status, *saved);
}

void createProduct(Server& server, const http::Request& request, http::Response& response) {
  catalog::Product product;
  // On false the handler just returns, so the refusal is decodeJSON's to write into response.
  if (!decodeJSON(response, request, product)) return;
  saveProduct(server, std::move(product), 201, response);
}

// The barcode a per-item request names.
std::string barcodeOf(const http::Request& request) {
  // The key is dereferenced unchecked, so this is only for handlers bound to an item route under
  // productPrefix.
  return std::string(util::trimSpace(*itemKey(request, productPrefix)));
}

void updateProduct(Server& server, const http::Request& request, http::Response& response) {
  catalog::Product product;
  if (!decodeJSON(response, request, product)) return;
  // The path names the product: a barcode cannot be changed.
  product.Barcode = barcodeOf(request);
  // The barcode is replaced before validation, so a body may leave it out or name another one.
  saveProduct(server, std::move(product), 200, response);
}

void deleteProduct(Server& server, const http::Request& request, http::Response& response) {
  const std::string barcode = barcodeOf(request);
  auto deleted = server.store.Delete(barcode);
  if (!deleted) {
    const std::string context = "delete product " + util::quote(barcode);
    return answerStoreError(response, deleted.error(), {"produto nao encontrado", "nao foi possivel remover o produto", context});
  }
  response.status = 204;
}

}  // namespace

void bindProductRoutes(Server&, RouteTable& routes) {
  routes.guardedRoute("/api/products", {{"GET", listProducts}, {"POST", createProduct}});
  routes.guardedItemRoute(std::string(productPrefix), {{"PUT", updateProduct}, {"DELETE", deleteProduct}});
}

}  // namespace httpapi
