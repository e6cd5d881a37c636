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
// the number of rows, then the first faulty row; after a fault nothing more is mapped or kept.
class ProductMapper : public TableSink {
public:
  explicit ProductMapper(const Mapping& mapping);

  void header(const std::vector<std::string>& headers, size_t rowsHint) override;
  void row(const std::vector<std::string>& cells) override;

  // The verdict, and the data rows seen.
  util::Status verdict() const;
  size_t rowCount() const { return rows_; }
  // The verdict with the products kept.
  util::Result<catalog::PackedProducts> finish();

private:
  bool stillMapping() const;

  Mapping mapping_;
  util::Status mappingFits_;
  size_t rows_ = 0;
  std::optional<util::Error> fault_;
  catalog::PackedProducts products_;
};

// Every row as a product, in row order; the first faulty row is the error and nothing of the table is
// kept.
util::Result<catalog::PackedProducts> mapImportProducts(const Table& table, const Mapping& mapping);

}  // namespace importdata
