#pragma once
// The JSON members of the catalogue's records, wherever they travel in the API.
#include <tuple>

#include "catalog/store.h"
#include "json/json.h"

template <>
struct json::Record<catalog::Product> {
  using R = catalog::Product;
  static constexpr auto fields =
      std::make_tuple(json::field("barcode", &R::Barcode), json::field("name", &R::Name),
                      json::field("price", &R::Price), json::field("unit", &R::Unit),
                      json::field("updated_at", &R::UpdatedAt));
};

template <>
struct json::Record<catalog::Lookup> {
  using R = catalog::Lookup;
  static constexpr auto fields =
      std::make_tuple(json::field("barcode", &R::Barcode), json::field("name", &R::Name),
                      json::field("price", &R::Price), json::field("unit", &R::Unit),
                      json::field("viewed_at", &R::Viewed));
};

template <>
struct json::Record<catalog::MissedLookup> {
  using R = catalog::MissedLookup;
  static constexpr auto fields =
      std::make_tuple(json::field("barcode", &R::Barcode), json::field("attempts", &R::Attempts),
                      json::field("first_seen_at", &R::FirstSeen), json::field("last_seen_at", &R::LastSeen));
};

template <>
struct json::Record<catalog::TopProduct> {
  using R = catalog::TopProduct;
  static constexpr auto fields =
      std::make_tuple(json::field("barcode", &R::Barcode), json::field("name", &R::Name),
                      json::field("price", &R::Price), json::field("unit", &R::Unit),
                      json::field("lookups", &R::Lookups));
};
