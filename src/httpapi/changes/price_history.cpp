// The price history for the panel: one product's changes, and the products repriced since a day.
#include <charconv>
#include <optional>
#include <string>

#include "catalog/store.h"
#include "httpapi/changes/changes_json.h"
#include "httpapi/changes/routes.h"
#include "httpapi/jsonio.h"
#include "util/text.h"

namespace httpapi {
namespace {

constexpr std::string_view productPrefix = "/api/products/";
constexpr int64_t secondsPerDay = 24 * 60 * 60;

// A positive whole number, or 0 (the store's bound) when absent or not one.
int limitOf(const http::Request& request) {
  auto text = request.queryValue("limit");
  int limit = 0;
  if (!text || std::from_chars(text->data(), text->data() + text->size(), limit).ec != std::errc()) return 0;
  return limit;
}

// The first instant of the server's local day now: the day the panel opens on, where the owner asks for
// none.
util::Time startOfToday(Server& server) {
  const util::Time local = util::toLocal(server.clock());
  const int64_t wall = local.unixSeconds + local.offsetSeconds;
  int64_t day = wall / secondsPerDay;
  if (wall % secondsPerDay < 0) --day;
  return util::fromLocalWall(day * secondsPerDay);
}

// GET "/api/products/<barcode>/history": newest first.
void productHistory(Server& server, const http::Request& request, http::Response& response) {
  const std::string barcode(util::trimSpace(*itemKey(request, productPrefix)));
  writeJSON(response, 200, server.store.ProductHistory(barcode, limitOf(request)));
}

// GET "/api/price-changes?since=<RFC 3339>&source=<kind>&limit=<n>": the latest change first.
void priceChanges(Server& server, const http::Request& request, http::Response& response) {
  util::Time since = startOfToday(server);
  if (auto text = request.queryValue("since"); text && !text->empty() && !util::parseRFC3339(*text, since)) {
    return writeError(response, 400, "data inicial invalida");
  }
  std::optional<catalog::SourceKind> source;
  if (auto text = request.queryValue("source"); text && !text->empty()) {
    source = catalog::parseSourceKind(*text);
    if (!source) return writeError(response, 400, "origem desconhecida");
  }
  writeJSON(response, 200, server.store.RepricedSince(since, source, limitOf(request)));
}

}  // namespace

void bindPriceHistoryRoutes(Server&, RouteTable& routes) {
  routes.guardedItemActionRoute(std::string(productPrefix), "history", {{"GET", productHistory}});
  routes.guardedRoute("/api/price-changes", {{"GET", priceChanges}});
}

}  // namespace httpapi
