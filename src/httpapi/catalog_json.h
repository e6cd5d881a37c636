/*
 * Gives the catalogue's records their JSON form: each specialisation of json::Record holds a
 * compile-time tuple that pairs a key with a pointer to a member. A source that encodes or decodes
 * one of these types must include this header first, since a specialisation has to be declared
 * before its first use. The keys are the API's contract, while the members can be renamed freely
 * as long as the pointers follow.
 */
#pragma once
// The JSON members of the catalogue's records, wherever they travel in the API.
#include <tuple>

#include "catalog/store.h"
#include "json/json.h"

template <>
struct json::Record<catalog::Product> {
  using R = catalog::Product;
  // Used in both directions: product answers are written with these keys, and create, update and
  // the JSON import read bodies with them, so a changed key breaks both.
  static constexpr auto fields =
      std::make_tuple(json::field("barcode", &R::Barcode), json::field("name", &R::Name),
                      json::field("price", &R::Price), json::field("unit", &R::Unit),
                      json::field("updated_at", &R::UpdatedAt));
};

template <>
struct json::Record<catalog::Lookup> {
  using R = catalog::Lookup;
  // Key and member need not match, as with viewed_at and Viewed: the pointer alone joins them.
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

template <>
struct json::Record<catalog::PriceChange> {
  using R = catalog::PriceChange;
  // Both prices travel, so the reader can work out the direction and size of the change.
  static constexpr auto fields =
      std::make_tuple(json::field("barcode", &R::Barcode), json::field("name", &R::Name),
                      json::field("old_price", &R::OldPrice), json::field("new_price", &R::NewPrice));
};

// What an import would change, as its dry run answers it (Before stays on the server).
template <>
struct json::Record<catalog::ImportChanges> {
  using R = catalog::ImportChanges;
  // Only more_price_changes may be missing from the answer; a reader should take its absence as
  // nothing beyond price_changes.
  static constexpr auto fields = std::make_tuple(
      json::field("products", &R::Products), json::field("created", &R::Created),
      json::field("price_up", &R::PriceUp), json::field("price_down", &R::PriceDown),
      json::field("name_or_unit", &R::NameOrUnit), json::field("unchanged", &R::Unchanged),
      json::field("price_changes", &R::PriceChanges),
      json::field("more_price_changes", &R::MorePriceChanges, json::omitEmpty));
};
