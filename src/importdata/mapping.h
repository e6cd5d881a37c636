#pragma once
// Turning a table into products: which column holds what, and the rows as validated products.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/packed_products.h"
#include "catalog/product.h"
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

// The cells of one row that make a product, each trimmed; an empty unit means "un".
struct ProductCells {
  std::string_view barcode;
  std::string_view name;
  std::string_view price;
  std::string_view unit;
};

// One row as a product checked by catalog::validateProduct; row is its number in messages (the header
// is row 1). Every tabular import maps its rows through this one rule.
util::Result<catalog::Product> mapImportRow(const ProductCells& cells, size_t row);

// Maps a table's rows to products while a reader hands them over, so that the cells themselves are never
// all held. The verdict (finish) is mapImportProducts's, in its order: the mapping against the header,
// the number of rows, then the first bad row. Every row is checked, so that all bad rows are listed (the
// reader's and the mapping's, in row order); when they refuse the list, no product is kept after the
// first. With SkipRows the valid rows are the products, unless there is none.
class ProductMapper : public TableSink {
public:
  explicit ProductMapper(const Mapping& mapping, BadRowChoice choice = BadRowChoice::RefuseList);

  void header(const std::vector<std::string>& headers, size_t rowsHint) override;
  void row(const std::vector<std::string>& cells) override;
  void badRow(const RowFault& fault) override;
  void unreadableLine(const RowFault& fault) override { badRows_.add(fault); }
  bool skipsBadRows() const override { return choice_ == BadRowChoice::SkipRows; }

  // The verdict, and the data rows seen (bad ones included).
  util::Status verdict() const;
  size_t rowCount() const { return rows_; }
  const BadRows& badRows() const { return badRows_; }
  // The verdict with the products kept.
  util::Result<catalog::PackedProducts> finish();

private:
  bool stillMapping() const;
  void refuse(RowFault fault);

  Mapping mapping_;
  BadRowChoice choice_;
  util::Status mappingFits_;
  size_t rows_ = 0;
  BadRows badRows_;
  catalog::PackedProducts products_;
};

// Every row as a product, in row order; the first faulty row is the error and nothing of the table is
// kept.
util::Result<catalog::PackedProducts> mapImportProducts(const Table& table, const Mapping& mapping);

}  // namespace importdata
