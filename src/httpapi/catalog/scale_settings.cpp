// The layout of the labels the store's scale prints for weighed goods (catalog/scale_label.h).
#include <algorithm>
#include <string>

#include "catalog/scale_label.h"
#include "catalog/store.h"
#include "httpapi/catalog/routes.h"
#include "httpapi/jsonio.h"
#include "util/log.h"

namespace httpapi {
namespace {

// Reads and writes one store setting, the name of the label layout, as a JSON object with the
// single key "layout". Reading checks the stored name and falls back to "off"; writing accepts
// "off" or a name that parseScaleLayout takes, stores it and answers it back. Both handlers use
// the same setting key and record, so an answer to GET is also a valid body for PUT.
constexpr std::string_view scaleOff = "off";

struct scaleSettings {
  std::string layout;
};

}  // namespace
}  // namespace httpapi

template <>
struct json::Record<httpapi::scaleSettings> {
  static constexpr auto fields = std::make_tuple(json::field("layout", &httpapi::scaleSettings::layout));
};

namespace httpapi {
namespace {

// A stored name no longer offered reads as off, as the lookup takes it.
void scaleSettingsEndpoint(Server& server, const http::Request&, http::Response& response) {
  // A setting never saved becomes an empty name and goes through the same check as a stored one.
  std::string layout = server.store.Setting(catalog::scaleLayoutSetting).value_or("");
  if (!catalog::parseScaleLayout(layout)) layout = scaleOff;
  writeJSON(response, 200, scaleSettings{layout});
}

void updateScaleSettings(Server& server, const http::Request& request, http::Response& response) {
  scaleSettings settings;
  if (!decodeJSON(response, request, settings)) return;
  // "off" is compared on its own, so switching the scale off does not depend on parseScaleLayout
  // knowing that word.
  if (settings.layout != scaleOff && !catalog::parseScaleLayout(settings.layout)) {
    return writeError(response, 400, "selecione um formato de etiqueta de balanca valido");
  }
  // Off is stored as the word itself; the setting is not removed.
  if (auto saved = server.store.PutSetting(catalog::scaleLayoutSetting, settings.layout); !saved) {
    util::logf("save scale layout: {}", saved.error().text());
    return writeError(response, 500, "nao foi possivel salvar o formato da etiqueta de balanca");
  }
  writeJSON(response, 200, settings);
}

}  // namespace

void bindScaleSettingsRoutes(Server&, RouteTable& routes) {
  routes.guardedRoute("/api/settings/scale", {{"GET", scaleSettingsEndpoint}, {"PUT", updateScaleSettings}});
}

}  // namespace httpapi
