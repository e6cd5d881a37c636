/*
 * Answers a barcode with its product's price, for terminals and web pages alike. The barcode is
 * trimmed and bounded, then one store call both finds the product and records the lookup, and the
 * result becomes JSON with the price as a number and as ready-to-show text. Each handler sets the
 * cross-origin headers before anything else, so refusals and failures carry them too.
 */
#include "httpapi/terminal/price.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "catalog/store.h"
#include "httpapi/jsonio.h"
#include "httpapi/terminal/routes.h"
#include "util/log.h"
#include "util/quote.h"
#include "util/text.h"

namespace httpapi {
namespace {

// One shape for found and not found. The defaults describe a miss, so that branch sets only the
// barcode and the error.
struct priceResponse {
  bool found = false;
  std::string barcode;
  std::string name;
  double price = 0;
  std::string formatted_price;
  std::string unit;
  util::Time updated_at;
  std::string error;
  // A scale label's package: members that terminals ignore.
  std::optional<double> weight_kg;
  std::optional<double> price_per_kg;
};

}  // namespace
}  // namespace httpapi

// Members without omitEmpty are written even on a miss, so a 404 still carries "found" and a
// "price" of 0.
template <>
struct json::Record<httpapi::priceResponse> {
  using R = httpapi::priceResponse;
  static constexpr auto fields = std::make_tuple(
      json::field("found", &R::found), json::field("barcode", &R::barcode),
      json::field("name", &R::name, json::omitEmpty), json::field("price", &R::price),
      json::field("formatted_price", &R::formatted_price, json::omitEmpty),
      json::field("unit", &R::unit, json::omitEmpty), json::field("updated_at", &R::updated_at),
      json::field("error", &R::error, json::omitEmpty), json::field("weight_kg", &R::weight_kg, json::omitEmpty),
      json::field("price_per_kg", &R::price_per_kg, json::omitEmpty));
};

namespace httpapi {

// Writes a price with "." between thousands and "," before the two decimals: 1234567.891 gives
// "1.234.567,89". Values that are not finite return early, as they have no decimal point to split
// at.
std::string formatPrice(double price) {
  if (!std::isfinite(price)) return std::isnan(price) ? "NaN" : (price > 0 ? "+Inf" : "-Inf");
  // Two decimals of the exact binary value, ties to even, as "%.2f" rounds.
  char buf[400];
  // The buffer fits every finite double: the largest has 309 digits before the point, plus a sign,
  // the point and two decimals. That is why the error code is not looked at.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, price, std::chars_format::fixed, 2);
  std::string_view fixed(buf, static_cast<size_t>(end - buf));
  std::string_view sign;
  // The sign is set aside so that it does not count as a digit in the grouping; otherwise -123
  // would come out as "-.123".
  if (fixed.starts_with('-')) {
    sign = "-";
    fixed.remove_prefix(1);
  }
  size_t point = fixed.find('.');
  std::string_view digits = fixed.substr(0, point);
  std::string out(sign);
  for (size_t i = 0; i < digits.size(); ++i) {
    // Counts the digits still to come. For "1234567" a dot goes in before index 1, with 6 left,
    // and before index 4, with 3 left; the test on i keeps one from leading "123".
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back('.');
    out.push_back(digits[i]);
  }
  out.push_back(',');
  out.append(fixed.substr(point + 1));
  return out;
}

namespace {

// Any web page may ask for a price.
void allowCrossOrigin(http::Response& response) {
  response.setHeader("Access-Control-Allow-Origin", "*");
  response.setHeader("Access-Control-Allow-Methods", "GET, OPTIONS");
  response.setHeader("Access-Control-Allow-Headers", "Authorization");
}

// Answers a browser's preflight, which needs the headers and no body.
void priceOptions(Server&, const http::Request&, http::Response& response) {
  allowCrossOrigin(response);
  response.status = 204;
}

// The other methods' 405 carries the cross-origin headers too, so a page learns why it was refused.
void priceWrongMethod(Server&, const http::Request&, http::Response& response) {
  allowCrossOrigin(response);
  methodNotAllowed(response, "GET, OPTIONS");
}

}  // namespace

void price(Server& server, const http::Request& request, http::Response& response) {
  allowCrossOrigin(response);
  // A missing parameter becomes an empty string and gets the same 400 as a blank one. The string
  // must stay alive while barcode, a view into it, is in use.
  std::string asked = request.queryValue("barcode").value_or("");
  std::string_view barcode = util::trimSpace(asked);
  if (barcode.empty() || barcode.size() > maxBarcodeBytes) {
    writeError(response, 400, "informe um codigo de barras valido");
    return;
  }
  std::optional<catalog::ScaleSale> sale;
  // The store fills sale when the barcode is a scale label; it stays empty for an ordinary
  // product, which is how the code below tells them apart.
  auto found = server.store.Lookup(barcode, &sale);
  if (!found) {
    if (found.error().is(catalog::ErrNotFound)) {
      priceResponse missing;
      missing.barcode = std::string(barcode);
      missing.error = "produto nao encontrado";
      writeJSON(response, 404, missing);
      return;
    }
    // The barcode is client input, so it is quoted before it goes into the log line.
    util::logf("record price lookup for {}: {}", util::quote(barcode), found.error().text());
    writeError(response, 500, "nao foi possivel registrar a consulta");
    return;
  }
  catalog::Product& product = *found;
  priceResponse answer;
  answer.found = true;
  // A label answers as asked: its item's barcode is only where the lookup is recorded.
  answer.barcode = sale ? std::string(barcode) : std::move(product.Barcode);
  answer.name = std::move(product.Name);
  answer.price = product.Price;
  // The price 1234.5 is sent as "R$ 1.234,50", beside the plain number for clients that format it
  // themselves.
  answer.formatted_price = "R$ " + formatPrice(product.Price);
  answer.unit = std::move(product.Unit);
  answer.updated_at = product.UpdatedAt;
  if (sale) {
    answer.weight_kg = sale->weightKg;
    answer.price_per_kg = sale->pricePerKg;
  }
  writeJSON(response, 200, answer);
}

// OPTIONS and the catch-all are declared here because the route table's own 405 would go out
// without the cross-origin headers.
void bindPriceRoutes(Server&, RouteTable& routes) {
  routes.publicRoute("/api/v1/price", {{"GET", price}, {"OPTIONS", priceOptions}, {anyMethod, priceWrongMethod}});
}

}  // namespace httpapi
