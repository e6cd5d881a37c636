/*
 * Checks a column mapping against a header and turns each row that follows into a validated
 * product. ProductMapper expects the header first, then the rows, then verdict or finish; row and
 * badRow share one counter, which serves both the row limit and the row numbers in messages. A
 * mapping that does not fit, or a row past the limit, stops the mapping but not the counting, and
 * verdict reports it at the end.
 */
#include "importdata/mapping.h"

#include <fmt/format.h>

#include "catalog/product.h"
#include "importdata/limits.h"
#include "importdata/price.h"
#include "util/text.h"

namespace importdata {

util::Status validateImportMapping(const Mapping& m, size_t columnCount) {
  auto isColumn = [columnCount](int c) { return c >= 0 && static_cast<size_t>(c) < columnCount; };
  if (!isColumn(m.Barcode) || !isColumn(m.Name) || !isColumn(m.Price)) {
    return util::Error("selecione as colunas de codigo de barras, produto e preco");
  }
  if (m.Barcode == m.Name || m.Barcode == m.Price || m.Name == m.Price) {
    return util::Error("codigo de barras, produto e preco devem usar colunas diferentes");
  }
  // -1 stands for no unit column and passes; -2 and below are refused, as is an index past the
  // header.
  if (m.Unit < -1 || (m.Unit >= 0 && !isColumn(m.Unit))) return util::Error("selecione uma coluna de unidade valida");
  if (m.Unit >= 0 && (m.Unit == m.Barcode || m.Unit == m.Name || m.Unit == m.Price)) {
    return util::Error("a coluna da unidade deve ser diferente das outras colunas");
  }
  return {};
}

util::Result<catalog::Product> mapImportRow(const ProductCells& cells, size_t row) {
  auto price = parsePrice(cells.price);
  if (!price) return util::Error(fmt::format("preco invalido na linha {}", row));
  catalog::Product product;
  product.Barcode = cells.barcode;
  product.Name = cells.name;
  product.Price = *price;
  product.Unit = cells.unit.empty() ? std::string_view("un") : cells.unit;
  if (auto valid = catalog::validateProduct(product); !valid) {
    return util::Error(fmt::format("linha {}: {}", row, valid.error().text()));
  }
  return product;
}

// Until a header comes, the table has no columns.
ProductMapper::ProductMapper(const Mapping& mapping, BadRowChoice choice)
    : mapping_(mapping), choice_(choice), mappingFits_(validateImportMapping(mapping, 0)) {}

// Callers count the row first, so data row 50000 is still mapped and data row 50001 is not.
bool ProductMapper::stillMapping() const { return mappingFits_ && rows_ <= maxImportedProducts; }

// The products grow without copies of themselves: the number of rows is no use to them.
void ProductMapper::header(const std::vector<std::string>& headers, size_t) {
  mappingFits_ = validateImportMapping(mapping_, headers.size());
}

void ProductMapper::refuse(RowFault fault) {
  badRows_.add(std::move(fault));
  // A refused list keeps no products: what was mapped of it goes now.
  if (!skipsBadRows()) products_.clear();
}

void ProductMapper::badRow(const RowFault& fault) {
  ++rows_;
  if (stillMapping()) refuse(fault);
}

void ProductMapper::row(const std::vector<std::string>& cells) {
  ++rows_;
  if (!stillMapping()) {
    // A list over the limit is refused whole: what was mapped of it goes now.
    if (rows_ > maxImportedProducts) products_.clear();
    return;
  }
  // Gives an empty view for a column of -1 or one beyond the row, so an absent unit reaches
  // mapImportRow as empty and becomes "un".
  auto cell = [&cells](int column) {
    return column >= 0 && static_cast<size_t>(column) < cells.size() ? util::trimSpace(cells[column]) : std::string_view();
  };
  // The header is row 1, so the first data row, with rows_ at 1, is reported as row 2.
  const size_t n = rows_ + 1;
  auto product = mapImportRow({cell(mapping_.Barcode), cell(mapping_.Name), cell(mapping_.Price), cell(mapping_.Unit)}, n);
  if (!product) return refuse({n, product.error()});
  // Once a row has been refused in a list that does not skip bad rows, later rows are still
  // checked for faults but not kept.
  if (skipsBadRows() || badRows_.empty()) products_.add(*product);
}

util::Status ProductMapper::verdict() const {
  if (!mappingFits_) return mappingFits_.error();
  if (rows_ == 0 || rows_ > maxImportedProducts) {
    return util::Error(fmt::format("a importacao deve conter entre 1 e {} produtos", maxImportedProducts));
  }
  // Left out, the bad rows still refuse a list with nothing else in it.
  if (!badRows_.empty() && (!skipsBadRows() || products_.empty())) return badRows_.listed.front().error;
  return {};
}

// Moves the products out, so call it once, at the end; verdict can be asked earlier without
// touching them.
util::Result<catalog::PackedProducts> ProductMapper::finish() {
  if (auto checked = verdict(); !checked) return checked.error();
  return std::move(products_);
}

util::Result<catalog::PackedProducts> mapImportProducts(const Table& table, const Mapping& mapping) {
  ProductMapper mapper(mapping);
  sendTable(table, mapper);
  return mapper.finish();
}

}  // namespace importdata
