/*
 * Ties the members of three import records to their JSON names by specialising json::Record for
 * each. A source file that reads or writes one of them as JSON, even nested in its own struct,
 * must include this header first, since a specialisation has to be declared before its first use.
 */
#pragma once
// The JSON members of the import records, wherever they travel in the API (file, database and profile
// imports).
#include <tuple>

#include "httpapi/imports/import_answer.h"
#include "importdata/mapping.h"
#include "importdata/table.h"
#include "json/json.h"

template <>
struct json::Record<importdata::Preview> {
  using R = importdata::Preview;
  static constexpr auto fields = std::make_tuple(json::field("headers", &R::Headers), json::field("rows", &R::Rows),
                                                 json::field("count", &R::Count),
                                                 json::field("encoding", &R::Encoding, json::omitEmpty));
};

// Used for each element of a "bad_rows" list, in refusals, counts and previews alike.
template <>
struct json::Record<httpapi::badRowEntry> {
  using R = httpapi::badRowEntry;
  static constexpr auto fields = std::make_tuple(json::field("line", &R::line), json::field("reason", &R::reason));
};

template <>
struct json::Record<importdata::Mapping> {
  using R = importdata::Mapping;
  static constexpr auto fields = std::make_tuple(json::field("barcode", &R::Barcode), json::field("name", &R::Name),
                                                 json::field("price", &R::Price), json::field("unit", &R::Unit));
};
