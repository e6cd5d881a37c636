#pragma once
// A saved import's source, read again the way its first import read it: a CSV or XLSX file on this
// server (usually the staged copy) or the SELECT on an external database. Whoever runs a saved import
// (the endpoints, the scheduler) gets its products read, mapped and checked outside any lock, and
// writes them itself.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "catalog/import_profile.h"
#include "catalog/packed_products.h"
#include "importdata/database/engine.h"
#include "importdata/database/query.h"
#include "importdata/import_runner.h"
#include "util/context.h"
#include "util/result.h"

namespace importdata {

// External databases as the server queries them: the engines, the limits of each query, and the budget
// of one preview, import or load as a whole, past which the answer is the time-out.
struct DatabaseSource {
  const database::Engines* engines = nullptr;
  QueryLimits limits;
  std::chrono::milliseconds budget{40000};
};

// The products of profile's source, mapped with its mapping. A database source gets database.budget from
// parent; when that budget ends the error is the context's own (deadline exceeded or canceled). The
// errors' texts are for people. Bad rows refuse the list unless badRows says to skip them. fileDigest,
// when given, receives profileFileDigest of the bytes a file source read.
util::Result<catalog::PackedProducts> loadImportProfileProducts(const util::Context& parent,
                                                                const catalog::ImportProfile& profile,
                                                                const DatabaseSource& database,
                                                                const BadRowHandling& badRows = {},
                                                                uint64_t* fileDigest = nullptr);

// A digest of a file profile's file as it reads now, to tell whether it changed since it was read; the
// file's reading errors as loadImportProfileProducts gives them.
util::Result<uint64_t> profileFileDigest(const catalog::ImportProfile& profile);

// The header row of a file profile's file as it reads now.
util::Result<std::vector<std::string>> profileFileHeaders(const catalog::ImportProfile& profile);

}  // namespace importdata
