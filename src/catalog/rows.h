#pragma once
// Readers of query results shared by the store's files.
#include "catalog/sqlite.h"
#include "catalog/store.h"

namespace catalog {

// A row of "SELECT barcode, name, price, unit, updated_at FROM products".
inline Product readProduct(const sqlite::Query& row) {
  return Product{std::string(row.text(0)), std::string(row.text(1)), row.real(2), std::string(row.text(3)),
                 util::parseTime(row.text(4))};
}

// The single value of a "SELECT COUNT(*)"; a failure reads as 0.
inline int64_t readCount(util::Result<sqlite::Query> q) {
  if (!q || !q->next()) return 0;
  return q->integer(0);
}

}  // namespace catalog
