#pragma once
// A price list sent whole as CSV: its columns are found by their header names, not chosen by hand.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/packed_products.h"
#include "importdata/bad_rows.h"
#include "util/result.h"

namespace importdata {

// A header name as matched: trimmed, lower case, without spaces, "_" and "-", Portuguese accents dropped
// ("Código de Barras" is "codigodebarras").
std::string normalizeColumn(std::string_view header);

// The column of the first of names present among the normalised headers.
std::optional<size_t> findColumn(const std::map<std::string, size_t, std::less<>>& columns,
                                 const std::vector<std::string_view>& names);

// The products of a CSV body (UTF-8, or Windows-1252 when it is not valid UTF-8). All rows are read and
// checked, but only the first maxKept products are kept: a longer list is refused by the caller anyway,
// and memory stays bounded. One bad row refuses the list; every one is listed in badRows when given.
struct CSVProducts {
  catalog::PackedProducts products;
  size_t count = 0;  // all data rows
};
util::Result<CSVProducts> parseCSV(std::string_view body, size_t maxKept, BadRows* badRows = nullptr);

}  // namespace importdata
