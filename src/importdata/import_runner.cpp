/*
 * Runs a reader into a ProductMapper, takes the mapper's verdict, and passes the finished products
 * to the caller's write in one call. A failed read or mapping returns before write is called.
 */
#include "importdata/import_runner.h"

namespace importdata {

const util::Error ErrImportWrite = util::Error::sentinel("write imported products");

util::Result<catalog::PackedProducts> readProducts(const TableReader& read, const Mapping& mapping,
                                                   const BadRowHandling& badRows) {
  ProductMapper mapper(mapping, badRows.choice);
  util::Status verdict = read(mapper);
  // Copied before either verdict is looked at, so the caller gets the bad rows of a refused table
  // too.
  if (badRows.listed != nullptr) *badRows.listed = mapper.badRows();
  if (!verdict) return verdict.error();
  return mapper.finish();
}

util::Result<size_t> writeProducts(const catalog::PackedProducts& products, const ProductWriter& write) {
  if (auto written = write(products); !written) {
    return ErrImportWrite.because(written.error());
  }
  return products.size();
}

util::Result<size_t> importTable(const TableReader& read, const Mapping& mapping, const ProductWriter& write) {
  auto products = readProducts(read, mapping);
  if (!products) return products.error();
  return writeProducts(*products, write);
}

}  // namespace importdata
