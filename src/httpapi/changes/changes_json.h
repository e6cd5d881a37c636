/*
 * Gives the price history, the import runs and the result of an undo their JSON form, with the
 * same key and member tuples as catalog_json.h. Members marked omitEmpty disappear from the object
 * when they hold nothing, so the panel must test whether such a key is there before reading it.
 * The handlers pass store results straight to writeJSON, which makes these tuples the only place
 * where the answers' shape is set.
 */
#pragma once
// The JSON members of the price history and the import runs.
#include <tuple>

#include "catalog/store.h"
#include "httpapi/catalog_json.h"
#include "json/json.h"

template <>
struct json::Record<catalog::ProductValues> {
  using R = catalog::ProductValues;
  // There is no barcode here, so these values need a record around them that names the product.
  static constexpr auto fields = std::make_tuple(json::field("name", &R::Name), json::field("price", &R::Price),
                                                 json::field("unit", &R::Unit));
};

// "before" is left out for a product the change created, "after" for one it deleted.
template <>
struct json::Record<catalog::ProductChange> {
  using R = catalog::ProductChange;
  // "run" carries RunID and is left out when that is empty, so a change without the key belongs to
  // no import run.
  static constexpr auto fields = std::make_tuple(
      json::field("id", &R::ID), json::field("at", &R::At), json::field("barcode", &R::Barcode),
      json::field("before", &R::Before, json::omitEmpty), json::field("after", &R::After, json::omitEmpty),
      json::field("source", &R::Source), json::field("source_name", &R::SourceName),
      json::field("run", &R::RunID, json::omitEmpty));
};

// "old_price" is left out for a product created since.
template <>
struct json::Record<catalog::RepricedProduct> {
  using R = catalog::RepricedProduct;
  static constexpr auto fields = std::make_tuple(
      json::field("barcode", &R::Barcode), json::field("name", &R::Name),
      json::field("old_price", &R::OldPrice, json::omitEmpty), json::field("new_price", &R::NewPrice),
      json::field("unit", &R::Unit), json::field("at", &R::At), json::field("source", &R::Source),
      json::field("source_name", &R::SourceName));
};

template <>
struct json::Record<catalog::ImportRun> {
  using R = catalog::ImportRun;
  // started_at is the member At. A run without undone_at has not been undone; undoable is sent
  // either way, so the panel need not work it out from the dates.
  static constexpr auto fields = std::make_tuple(
      json::field("id", &R::ID), json::field("started_at", &R::At), json::field("source", &R::Source),
      json::field("source_name", &R::SourceName), json::field("started_by", &R::StartedBy),
      json::field("changes", &R::Changes), json::field("undone_at", &R::UndoneAt, json::omitEmpty),
      json::field("undoable", &R::Undoable));
};

template <>
struct json::Record<catalog::KeptProduct> {
  using R = catalog::KeptProduct;
  // Without the "deleted" key, the product is still in the catalogue.
  static constexpr auto fields = std::make_tuple(json::field("barcode", &R::Barcode), json::field("name", &R::Name),
                                                 json::field("deleted", &R::Deleted, json::omitEmpty));
};

template <>
struct json::Record<catalog::UndoneRun> {
  using R = catalog::UndoneRun;
  // What undoImportRun answers on success. more_kept is absent when the kept list leaves nothing
  // out.
  static constexpr auto fields =
      std::make_tuple(json::field("restored", &R::Restored), json::field("removed", &R::Removed),
                      json::field("kept", &R::Kept), json::field("more_kept", &R::MoreKept, json::omitEmpty));
};
