#include <fmt/format.h>

#include <optional>

#include "catalog/store.h"
#include "httpapi/bling/bling.h"
#include "util/log.h"

namespace httpapi {
namespace {

// A sealed value that does not open (another key, altered bytes) reads as absent: the administrator
// enters the secret or connects again, and nothing garbled is sent to Bling. A missing key is noted for
// the status, which says so rather than look disconnected.
std::string opened(Server& server, const std::string& stored, const char* what, std::optional<util::Error>* keyProblem) {
  auto plain = server.store.Secrets().reveal(stored);
  if (!plain) {
    util::logf("bling config: the stored {} does not open: {}", what, plain.error().text());
    if (keyProblem != nullptr && plain.error().is(util::ErrSecretKeyUnavailable)) *keyProblem = plain.error();
    return "";
  }
  return std::move(*plain);
}

}  // namespace

bling::Config loadBling(Server& server, std::optional<util::Error>* keyProblem) {
  bling::Config config;
  config.BarcodeSource = "gtin";
  if (auto stored = server.store.Setting(blingSettingKey)) {
    bling::Config decoded = config;
    if (json::decode(*stored, decoded, json::DecodeOptions{.refuseUnknownMembers = false})) config = decoded;
  }
  config.ClientSecret = opened(server, config.ClientSecret, "client secret", keyProblem);
  config.AccessToken = opened(server, config.AccessToken, "access token", keyProblem);
  config.RefreshToken = opened(server, config.RefreshToken, "refresh token", keyProblem);
  if (config.BarcodeSource != "codigo") config.BarcodeSource = "gtin";
  return config;
}

util::Status saveBling(Server& server, const bling::Config& config) {
  // Without the key that the stored values need, a write would put values sealed with none, or drop
  // those it could not open: nothing is written until the key is back.
  if (auto ready = server.store.Secrets().ready(); !ready) return ready;
  bling::Config stored = config;
  for (std::string* secret : {&stored.ClientSecret, &stored.AccessToken, &stored.RefreshToken}) {
    auto sealed = server.store.Secrets().seal(*secret);
    if (!sealed) return sealed.error().wrap("seal bling secret");
    *secret = std::move(*sealed);
  }
  return server.store.PutSetting(blingSettingKey, json::encode(stored));
}

}  // namespace httpapi
