#pragma once
// One administrator-written SELECT on an external database, turned into a Table. The text is screened
// before anything connects; each call opens its own connection for that one query, reads inside a
// read-only transaction (SQL Server: none), and closes it before returning. Every step has a time limit.
//
// The messages are Portuguese and go to the client as they stand; a driver's own error never does, nor
// is it logged, since it may name the server, the user or the query.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "importdata/database/engine.h"
#include "importdata/database/parameters.h"
#include "importdata/table.h"
#include "util/context.h"
#include "util/result.h"

namespace importdata {

inline constexpr size_t MaxQueryLength = 65536;

// The query must be one SELECT with no statement separator and no comment.
util::Status ValidateQuery(std::string_view query);

bool isSQLIdentifierByte(unsigned char c);
// True when keyword occurs as a whole word outside quoted literals and bracketed names.
bool containsSQLKeyword(std::string_view query, std::string_view keyword);

// The connection check and the query's own limit; tests shorten them.
struct QueryLimits {
  std::chrono::milliseconds connect{8000};
  std::chrono::milliseconds query{30000};
};

// Runs config.Query under ctx, keeping at most limit rows: with a limit below MaxRows the reading stops
// quietly there (a preview); otherwise a further row fails the query.
util::Result<Table> Query(const util::Context& ctx, const DatabaseConfig& config, size_t limit,
                          const database::Engines& engines, const QueryLimits& limits = {});

// Query, handing the rows to sink as they are read instead of keeping them (rowsHint 0). On failure the
// sink has seen some rows; the error is the verdict.
util::Status QueryInto(const util::Context& ctx, const DatabaseConfig& config, size_t limit, TableSink& sink,
                       const database::Engines& engines, const QueryLimits& limits = {});

// Reads an open result into a table under the same limit rule.
util::Result<Table> scanRows(database::Rows& rows, size_t limit);

// A native value as the cell's text. Fails only for a text over MaxCellTextBytes.
util::Result<std::string> cellText(const database::Value& value);

}  // namespace importdata
