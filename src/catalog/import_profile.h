#pragma once
// A saved import: where a price list comes from and how its columns map to products, so the same import
// can be repeated by hand or on a schedule. A model header: importers and the API use it without the store.
#include <cstdint>
#include <string>

#include "util/time.h"

namespace catalog {

// An external database and the one SELECT run on it (importdata reads it; it travels inside profiles).
struct DatabaseConfig {
  std::string Type;
  std::string Host;
  int64_t Port = 0;  // 0: the type's default port
  std::string Name;
  std::string User;
  std::string Password;  // a secret: sealed at rest, never listed or logged
  std::string Path;      // a SQLite file on this server
  std::string SSLMode;
  std::string Query;
};

// 0-based column indexes of a table's product fields; Unit is -1 when the table has no unit column.
struct ColumnMapping {
  int Barcode = 0;
  int Name = 0;
  int Price = 0;
  int Unit = 0;
};

struct ImportProfile {
  std::string ID;        // 32 lower-case hexadecimal digits
  std::string Name;      // 1 to 80 characters, trimmed
  std::string Source;    // "csv", "xlsx" or "database", exactly
  std::string FilePath;  // the file on this server, for "csv" and "xlsx"
  std::string FileName;  // that file's name as the owner chose it, when uploaded through the panel
  util::Time FileReplacedAt;  // when a new version of the file last replaced it; zero: never
  DatabaseConfig Database;
  ColumnMapping Mapping;
  util::Time LastRun;  // the zero time before the first run (profiles taken over from the older files)
  int64_t LastImported = 0;
};

}  // namespace catalog
