// The Bling connection: settings, the start of the OAuth authorisation and Bling's redirect back.
#include <chrono>
#include <string>

#include "bling/client.h"
#include "catalog/store.h"
#include "httpapi/bling/bling.h"
#include "httpapi/bling/routes.h"
#include "httpapi/bling/state.h"
#include "httpapi/jsonio.h"
#include "util/context.h"
#include "util/log.h"
#include "util/random.h"
#include "util/text.h"

namespace httpapi {

// putConfig reads a blank client_secret as "keep the stored one", because the status answer tells
// only whether a secret exists, never its value.
struct blingConfigBody {
  std::string client_id;
  std::string client_secret;
  std::string barcode_source;
};

struct blingAuthorizeAnswer {
  std::string url;
};

}  // namespace httpapi

template <>
struct json::Record<httpapi::blingConfigBody> {
  using R = httpapi::blingConfigBody;
  static constexpr auto fields =
      std::make_tuple(json::field("client_id", &R::client_id), json::field("client_secret", &R::client_secret),
                      json::field("barcode_source", &R::barcode_source));
};

template <>
struct json::Record<httpapi::blingAuthorizeAnswer> {
  static constexpr auto fields = std::make_tuple(json::field("url", &httpapi::blingAuthorizeAnswer::url));
};

namespace httpapi {
namespace {

constexpr auto stateTTL = std::chrono::minutes(10);
constexpr size_t maxClientIDBytes = 200;

// Changes only the config in memory, so the caller must save it. The client ID, secret and barcode
// source stay, which lets a new authorisation start without entering them again.
void clearTokens(bling::Config& config) {
  config.AccessToken.clear();
  config.RefreshToken.clear();
  config.ExpiresAt = util::Time{};
}

// Every refusal comes before the single save, so a rejected request leaves the stored settings as
// they were.
void putConfig(Server& server, const http::Request& request, http::Response& response) {
  blingConfigBody body;
  if (!decodeJSONLimit(response, request, body, maxJSONBody, invalidJSONMessage)) return;
  bling::Config config = loadBling(server);
  const std::string clientID(util::trimSpace(body.client_id));
  if (clientID.empty() || clientID.size() > maxClientIDBytes) {
    return writeError(response, 400, "informe o Client ID do aplicativo Bling");
  }
  const std::string secret(util::trimSpace(body.client_secret));
  // The secret may be left out only while a stored one can be read. loadBling returns one that
  // does not open as empty, so it has to be entered again too.
  if (secret.empty() && config.ClientSecret.empty()) {
    return writeError(response, 400, "informe o Client Secret do aplicativo Bling");
  }
  // Tokens belong to the application they were issued to. With "abc" stored, sending "abc", a
  // blank secret and a new barcode source keeps the connection; sending "abd", or any secret at
  // all, even the same one, drops the tokens. The comparison must come before ClientID is
  // overwritten below.
  if (clientID != config.ClientID || !secret.empty()) clearTokens(config);
  config.ClientID = clientID;
  if (!secret.empty()) config.ClientSecret = secret;
  // Anything other than exactly "codigo", a missing member included, is stored as "gtin", the same
  // fallback that loadBling applies.
  config.BarcodeSource = body.barcode_source == "codigo" ? "codigo" : "gtin";
  if (auto saved = saveBling(server, config); !saved) {
    util::logf("save bling config: {}", saved.error().text());
    if (saved.error().is(util::ErrSecretKeyUnavailable)) return writeError(response, 500, saved.error().text());
    return writeError(response, 500, "nao foi possivel salvar a configuracao do Bling");
  }
  writeBlingStatus(server, request, response);
}

// Drops only the tokens stored here; Bling is not called. A running import goes on, but jobSave
// then finds another refresh token in the settings and does not write its own back.
void disconnect(Server& server, const http::Request& request, http::Response& response) {
  bling::Config config = loadBling(server);
  clearTokens(config);
  if (auto saved = saveBling(server, config); !saved) {
    util::logf("bling disconnect: {}", saved.error().text());
    if (saved.error().is(util::ErrSecretKeyUnavailable)) return writeError(response, 500, saved.error().text());
    return writeError(response, 500, "nao foi possivel desconectar");
  }
  writeBlingStatus(server, request, response);
}

// All three methods end in the status answer when they succeed, so the panel gets the resulting
// settings without a second request.
void blingConfig(Server& server, const http::Request& request, http::Response& response) {
  if (request.method == "PUT") return putConfig(server, request, response);
  if (request.method == "DELETE") return disconnect(server, request, response);
  writeBlingStatus(server, request, response);
}

void blingAuthorize(Server& server, const http::Request&, http::Response& response) {
  const bling::Config config = loadBling(server);
  if (config.ClientID.empty() || config.ClientSecret.empty()) {
    return writeError(response, 400, "salve o Client ID e o Client Secret antes de conectar");
  }
  auto state = util::randomHex(16);
  if (!state) return writeError(response, 500, "nao foi possivel iniciar a autorizacao");
  const util::Time now = server.clock();
  {
    std::lock_guard lock(server.bling->mu);
    // An authorisation abandoned at Bling never reaches the callback that would erase its state,
    // so expired ones are swept here to keep the map from growing.
    std::erase_if(server.bling->states, [&](const auto& entry) { return entry.second < now; });
    // A state issued at 12:00:00 is stored with 12:10:00. Each request adds its own entry, so
    // several authorisations can be pending at once.
    server.bling->states[*state] = now.addSeconds(std::chrono::seconds(stateTTL).count());
  }
  writeJSON(response, 200, blingAuthorizeAnswer{bling::AuthorizeURL(server.config.BlingWebURL, config.ClientID, *state)});
}

// The callback is a page navigation, so the outcome travels in the address. Status 303 makes the
// browser follow with a GET.
void redirectToPanel(const http::Request& request, http::Response& response, bool ok) {
  http::redirect(request, response, ok ? "/?bling=ok#import" : "/?bling=erro#import", 303);
}

void blingCallback(Server& server, const http::Request& request, http::Response& response) {
  const std::string state = request.queryValue("state").value_or("");
  bool valid = false;
  {
    std::lock_guard lock(server.bling->mu);
    if (auto it = server.bling->states.find(state); it != server.bling->states.end()) {
      // The expiry instant itself still counts: a state stored with 12:10:00 passes at exactly
      // that time and fails after it, in line with the sweep in blingAuthorize.
      valid = !(server.clock() > it->second);
      server.bling->states.erase(it);  // good for one callback, whatever its outcome
    }
  }
  const std::string code = request.queryValue("code").value_or("");
  // Tested after the state was erased, so an answer from Bling without a code uses the state up as
  // well.
  if (!valid || code.empty()) return redirectToPanel(request, response, false);

  // The lock is released by now, as the exchange waits on the network. The settings are read
  // afresh, so the ID and secret are those saved at this moment, not those from when the
  // authorisation began.
  bling::Client client(loadBling(server), server.config.BlingAPIURL, std::chrono::seconds(30));
  // Writes the whole config it is given, unlike the import's jobSave, which copies only the tokens
  // into the current settings.
  client.Save = [&server](const bling::Config& config) { return saveBling(server, config); };
  // Stopping the server ends the exchange early, so shutdown need not wait out the 30 seconds.
  const util::Context ctx = util::Context(server.stopping.get_token()).withTimeout(std::chrono::seconds(30));
  if (auto exchanged = client.token(ctx, bling::Form{{"code", code}, {"grant_type", "authorization_code"}});
      !exchanged) {
    util::logf("bling authorization: {}", exchanged.error().text());
    return redirectToPanel(request, response, false);
  }
  redirectToPanel(request, response, true);
}

}  // namespace

void bindBlingConnectionRoutes(RouteTable& routes) {
  routes.guardedRoute("/api/bling/config", {{"GET", blingConfig}, {"PUT", blingConfig}, {"DELETE", blingConfig}});
  routes.guardedRoute("/api/bling/authorize", {{"POST", blingAuthorize}});
  // Reached by Bling's redirect of the browser: the single-use state, handed out only to a signed-in
  // administrator, ties it to that administrator's request.
  routes.publicRoute("/api/bling/callback", {{anyMethod, blingCallback}});
}

}  // namespace httpapi
