#pragma once
// Turning a table into products: which column holds what, and the rows as validated products.
#include <cstddef>
#include <vector>

#include "catalog/store.h"
#include "importdata/table.h"
#include "util/result.h"

namespace importdata {

// 0-based column indexes; Unit is -1 when the table has no unit column.
struct Mapping {
  int Barcode = 0;
  int Name = 0;
  int Price = 0;
  int Unit = 0;
};

util::Status validateImportMapping(const Mapping& mapping, size_t columnCount);

// Every row as a product checked by catalog::validateProduct, in row order; the first faulty row is the
// error and nothing of the table is kept.
util::Result<std::vector<catalog::Product>> mapImportProducts(const Table& table, const Mapping& mapping);

}  // namespace importdata
