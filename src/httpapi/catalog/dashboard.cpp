// The panel's statistics: dashboard, recent lookups and the dismissal of a not-found barcode.
#include <cstdint>
#include <vector>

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

// 604,800 seconds: a window that slides with the clock, not seven calendar days.
constexpr int64_t topProductsWindow = 7 * 24 * 60 * 60;  // seconds
constexpr int topProductsLimit = 10;
// Limits the rows only. The count beside them is read separately and without this limit, so with
// 80 missed barcodes the panel gets 50 rows and a count of 80.
constexpr int notFoundLimit = 50;
constexpr int historyLimit = 100;

struct dashboardView {
  int64_t product_count = 0;
  int64_t lookup_count = 0;
  std::vector<catalog::TopProduct> top_products;
  std::vector<catalog::MissedLookup> not_found;
  int64_t not_found_count = 0;
};

}  // namespace
}  // namespace httpapi

template <>
struct json::Record<httpapi::dashboardView> {
  using R = httpapi::dashboardView;
  static constexpr auto fields =
      std::make_tuple(json::field("product_count", &R::product_count), json::field("lookup_count", &R::lookup_count),
                      json::field("top_products", &R::top_products), json::field("not_found", &R::not_found),
                      json::field("not_found_count", &R::not_found_count));
};

namespace httpapi {
namespace {

constexpr std::string_view missedPrefix = "/api/missed/";

// Separate reads, not one snapshot; a failed read shows as zero or an empty list.
void dashboard(Server& server, const http::Request&, http::Response& response) {
  dashboardView view;
  view.product_count = server.store.Count();
  view.lookup_count = server.store.LookupTotal();
  // The negative offset moves the start back: a request on Friday at 15:00 counts lookups since
  // the previous Friday at 15:00.
  view.top_products = server.store.TopProducts(util::now().addSeconds(-topProductsWindow), topProductsLimit);
  view.not_found = server.store.MissedLookups(notFoundLimit);
  view.not_found_count = server.store.MissedCount();
  writeJSON(response, 200, view);
}

// The limit is fixed and the request is ignored, so there is no paging: older entries beyond the
// limit cannot be reached here.
void history(Server& server, const http::Request&, http::Response& response) {
  writeJSON(response, 200, server.store.History(historyLimit));
}

// The barcode comes from the request path and loses its surrounding spaces before the store looks
// it up. As with the backups, itemKey is dereferenced untested, so this must stay bound under
// missedPrefix.
void dismissMissed(Server& server, const http::Request& request, http::Response& response) {
  const std::string barcode(util::trimSpace(*itemKey(request, missedPrefix)));
  auto dismissed = server.store.DismissMissed(barcode);
  if (!dismissed) {
    // Built only on failure. Quoting keeps odd characters from the path visible and contained in
    // the message.
    const std::string context = "dismiss missed lookup " + util::quote(barcode);
    return answerStoreError(response, dismissed.error(),
                            {"consulta nao encontrada", "nao foi possivel remover a consulta", context});
  }
  // Success has no body; the panel has to read the dashboard again for the new list and count.
  response.status = 204;
}

}  // namespace

void bindDashboardRoutes(Server&, RouteTable& routes) {
  routes.guardedRoute("/api/dashboard", {{"GET", dashboard}});
  routes.guardedRoute("/api/history", {{"GET", history}});
  routes.guardedItemRoute(std::string(missedPrefix), {{"DELETE", dismissMissed}});
}

}  // namespace httpapi
