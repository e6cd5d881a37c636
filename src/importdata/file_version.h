#pragma once
// A new version of a saved import's file keeps the saved mapping: the columns it maps must still be there,
// under the same headers in the same places, or the import would read prices from the wrong column.
#include <optional>
#include <string>
#include <vector>

#include "importdata/mapping.h"
#include "util/result.h"

namespace importdata {

// Checks newHeaders against mapping and, when the version it replaces could be read, against its headers:
// each mapped column must carry the same header (compared as normalizeColumn leaves it). The error names
// the first missing column, for people.
util::Status checkFileVersion(const Mapping& mapping, const std::optional<std::vector<std::string>>& oldHeaders,
                              const std::vector<std::string>& newHeaders);

}  // namespace importdata
