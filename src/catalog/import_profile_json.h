/*
 * Gives the fields of a saved import their JSON names, used when Store::saveProfile encodes a
 * profile and Store::scanProfiles decodes it. Renaming a member breaks the match with rows already
 * stored.
 */
#pragma once
// The JSON members of a saved import: one form for the stored row and the API.
#include <tuple>

#include "catalog/import_profile.h"
#include "json/json.h"

template <>
struct json::Record<catalog::DatabaseConfig> {
  using R = catalog::DatabaseConfig;
  // Here "database" is the database's name; in the profile the same word holds this whole object.
  // Listings clear the password, so omitEmpty leaves it out.
  static constexpr auto fields = std::make_tuple(
      json::field("type", &R::Type), json::field("host", &R::Host, json::omitEmpty),
      json::field("port", &R::Port, json::omitEmpty), json::field("database", &R::Name, json::omitEmpty),
      json::field("user", &R::User, json::omitEmpty), json::field("password", &R::Password, json::omitEmpty),
      json::field("path", &R::Path, json::omitEmpty), json::field("ssl_mode", &R::SSLMode, json::omitEmpty),
      json::field("query", &R::Query));
};

template <>
struct json::Record<catalog::ColumnMapping> {
  using R = catalog::ColumnMapping;
  // No omitEmpty, since 0 is a real column: a barcode in the first column is written as 0, a
  // missing unit column as -1.
  static constexpr auto fields = std::make_tuple(json::field("barcode", &R::Barcode), json::field("name", &R::Name),
                                                 json::field("price", &R::Price), json::field("unit", &R::Unit));
};

template <>
struct json::Record<catalog::ImportProfile> {
  using R = catalog::ImportProfile;
  // A "csv" profile still carries a database object, with its empty type and query.
  static constexpr auto fields = std::make_tuple(
      json::field("id", &R::ID), json::field("name", &R::Name), json::field("source", &R::Source),
      json::field("file_path", &R::FilePath, json::omitEmpty),
      json::field("file_name", &R::FileName, json::omitEmpty),
      json::field("file_replaced_at", &R::FileReplacedAt, json::omitEmpty), json::field("database", &R::Database),
      json::field("mapping", &R::Mapping), json::field("last_run", &R::LastRun, json::omitEmpty),
      json::field("last_imported", &R::LastImported));
};
