#pragma once
// The connection settings of a store's Bling account and the products the client hands to the importer.
#include <string>
#include <tuple>

#include "json/json.h"
#include "util/time.h"

namespace bling {

struct Config {
  std::string ClientID;
  std::string ClientSecret;
  std::string AccessToken;
  std::string RefreshToken;  // its presence means "connected"
  util::Time ExpiresAt;      // zero while no token is held
  std::string BarcodeSource;  // "codigo" or "gtin"

  bool Connected() const { return !RefreshToken.empty(); }
};

struct Item {
  std::string Barcode;
  std::string Name;
  double Price = 0;
  std::string Unit;
};

}  // namespace bling

template <>
struct json::Record<bling::Config> {
  using R = bling::Config;
  static constexpr auto fields = std::make_tuple(
      json::field("client_id", &R::ClientID), json::field("client_secret", &R::ClientSecret),
      json::field("access_token", &R::AccessToken, json::omitEmpty),
      json::field("refresh_token", &R::RefreshToken, json::omitEmpty), json::field("expires_at", &R::ExpiresAt),
      json::field("barcode_source", &R::BarcodeSource));
};
