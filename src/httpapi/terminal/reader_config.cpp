// The terminals' configuration: opening hours, LED and screen colours, and the server's clock. Reading is
// public; writing needs the administrator although the route is not behind the guard.
#include <algorithm>
#include <array>
#include <string>

#include "catalog/reader_settings_json.h"
#include "catalog/store.h"
#include "httpapi/auth/auth.h"
#include "httpapi/jsonio.h"
#include "httpapi/terminal/reader_config.h"
#include "httpapi/terminal/routes.h"
#include "util/log.h"
#include "util/text.h"

namespace httpapi {
namespace {

// The answer to GET. The Record below pairs each member with the JSON name terminals read, so
// renaming a key there changes what they receive.
struct readerConfigAnswer {
  std::string store_opening_time;
  std::string store_closing_time;
  std::string illumination_led_color;
  std::string product_background_color;
  std::string price_background_color;
  std::string current_datetime;
  std::string timezone;
};

// Sent only after the store has accepted the settings; failures go through writeError, so saved is
// never sent as false.
struct savedAnswer {
  bool saved = true;
};

}  // namespace
}  // namespace httpapi

// A specialization of json::Record cannot be declared inside httpapi, so that namespace is closed
// here and reopened below. It has to come before the handlers whose writeJSON calls use it.
template <>
struct json::Record<httpapi::readerConfigAnswer> {
  using R = httpapi::readerConfigAnswer;
  static constexpr auto fields = std::make_tuple(
      json::field("store_opening_time", &R::store_opening_time),
      json::field("store_closing_time", &R::store_closing_time),
      json::field("illumination_led_color", &R::illumination_led_color),
      json::field("product_background_color", &R::product_background_color),
      json::field("price_background_color", &R::price_background_color),
      json::field("current_datetime", &R::current_datetime), json::field("timezone", &R::timezone));
};

template <>
struct json::Record<httpapi::savedAnswer> {
  static constexpr auto fields = std::make_tuple(json::field("saved", &httpapi::savedAnswer::saved));
};

namespace httpapi {
namespace {

// Compared exactly: "red" is a name, while "Red" is not and then fails as a hex colour too.
constexpr std::array<std::string_view, 6> ledNames = {"red", "blue", "green", "white", "yellow", "rainbow"};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Capitals only, because normalizeHexColor raises the letters before it asks.
bool isHexDigit(char c) { return isDigit(c) || (c >= 'A' && c <= 'F'); }

void readerConfig(Server& server, const http::Request&, http::Response& response) {
  catalog::ReaderSettings settings = server.store.ReaderSettings();
  // One reading of the clock feeds both current_datetime and timezone, so the two agree even when
  // the offset is about to change.
  util::Time now = util::toLocal(server.clock());
  writeJSON(response, 200,
            readerConfigAnswer{.store_opening_time = settings.StoreOpeningTime,
                               .store_closing_time = settings.StoreClosingTime,
                               .illumination_led_color = settings.IlluminationLEDColor,
                               .product_background_color = settings.ProductBackgroundColor,
                               .price_background_color = settings.PriceBackgroundColor,
                               .current_datetime = util::formatRFC3339(util::Time{now.unixSeconds, 0, now.offsetSeconds}),
                               .timezone = utcOffsetName(now.offsetSeconds)});
}

// Checks run in a fixed order and the first failure answers 400. The store is written once, after
// the last check, so a refused request changes nothing.
void updateReaderConfig(Server& server, const http::Request& request, http::Response& response) {
  // Every member must be sent: what is missing stays empty and fails its check.
  catalog::ReaderSettings settings{"", "", "", "", ""};
  if (!decodeJSON(response, request, settings)) return;
  if (!isTimeOfDay(settings.StoreOpeningTime)) {
    return writeError(response, 400, "informe um horario de abertura valido no formato HH:MM");
  }
  if (!isTimeOfDay(settings.StoreClosingTime)) {
    return writeError(response, 400, "informe um horario de fechamento valido no formato HH:MM");
  }
  // A listed name is kept as sent; anything else must be a hex colour and is stored normalised, so
  // "#ff8800" is saved as "#FF8800".
  if (std::find(ledNames.begin(), ledNames.end(), settings.IlluminationLEDColor) == ledNames.end()) {
    auto color = normalizeHexColor(settings.IlluminationLEDColor);
    if (!color) return writeError(response, 400, "selecione uma cor de LED valida");
    settings.IlluminationLEDColor = *color;
  }
  // A blank background keeps the one in force.
  bool blankProduct = util::trimSpace(settings.ProductBackgroundColor).empty();
  bool blankPrice = util::trimSpace(settings.PriceBackgroundColor).empty();
  if (blankProduct || blankPrice) {
    // Each background is filled in separately, so sending one colour and leaving the other blank
    // changes only the first.
    catalog::ReaderSettings current = server.store.ReaderSettings();
    if (blankProduct) settings.ProductBackgroundColor = current.ProductBackgroundColor;
    if (blankPrice) settings.PriceBackgroundColor = current.PriceBackgroundColor;
  }
  // Colours taken from the store pass the same check as those sent, so both are in normal form
  // when saved.
  auto product = normalizeHexColor(settings.ProductBackgroundColor);
  if (!product) return writeError(response, 400, "informe a cor de fundo do produto no formato #RRGGBB");
  auto price = normalizeHexColor(settings.PriceBackgroundColor);
  if (!price) return writeError(response, 400, "informe a cor de fundo do preco no formato #RRGGBB");
  settings.ProductBackgroundColor = *product;
  settings.PriceBackgroundColor = *price;
  // The store's reason goes to the log only; the caller gets a general message.
  if (auto saved = server.store.SaveReaderSettings(settings); !saved) {
    util::logf("save reader settings: {}", saved.error().text());
    return writeError(response, 500, "nao foi possivel salvar as configuracoes da leitora");
  }
  writeJSON(response, 200, savedAnswer{});
}

// The guard's test, made here because reading stays public.
void guardedUpdateReaderConfig(Server& server, const http::Request& request, http::Response& response) {
  if (adminGuard(server, request, response)) updateReaderConfig(server, request, response);
}

}  // namespace

bool isTimeOfDay(std::string_view text) {
  auto colon = text.find(':');
  // The colon's position is the number of hour digits: 1 for "7:30", 2 for "07:30". A text without
  // a colon gives npos and is refused here as well.
  if (colon != 1 && colon != 2) return false;
  std::string_view hour = text.substr(0, colon), minute = text.substr(colon + 1);
  // The size is tested first, so both minute digits exist when they are read. A second colon, as
  // in "7:30:00", makes this part too long.
  if (minute.size() != 2 || !isDigit(minute[0]) || !isDigit(minute[1]) || minute[0] > '5') return false;
  int h = 0;
  for (char c : hour) {
    if (!isDigit(c)) return false;
    // "23" gives 2, then 2 * 10 + 3 = 23. With at most two digits the sum cannot overflow.
    h = h * 10 + (c - '0');
  }
  return h <= 23;
}

std::optional<std::string> normalizeHexColor(std::string_view text) {
  std::string color(util::trimSpace(text));
  for (char& c : color) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // The length test comes first, so color[0] is read only when there is one. The short form "#FFF"
  // has 4 characters and is refused.
  if (color.size() != 7 || color[0] != '#' || !std::all_of(color.begin() + 1, color.end(), isHexDigit)) {
    return std::nullopt;
  }
  return color;
}

// The sign is set aside before dividing, since the remainder of a negative number would be
// negative. For -12600, 12600 / 3600 is 3 and 12600 / 60 % 60 is 30, giving "UTC-03:30".
std::string utcOffsetName(int offsetSeconds) {
  int absolute = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
  return fmt::format("UTC{}{:02d}:{:02d}", offsetSeconds < 0 ? "-" : "+", absolute / 3600, absolute / 60 % 60);
}

// PUT must stay bound to the guarded function: a public route makes no administrator test of its
// own.
void bindReaderConfigRoutes(Server&, RouteTable& routes) {
  routes.publicRoute("/api/v1/reader/config", {{"GET", readerConfig}, {"PUT", guardedUpdateReaderConfig}});
}

}  // namespace httpapi
