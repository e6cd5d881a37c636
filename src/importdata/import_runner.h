#pragma once
// The one path of every import, whatever starts it (an upload, a saved import, the scheduler, the Bling
// job, an external database): the source is read and every row mapped and checked first, outside any
// lock, then the products are written all at once or not at all. Terminals wait on the catalogue only for
// the write.
#include <cstddef>
#include <functional>

#include "catalog/packed_products.h"
#include "importdata/mapping.h"
#include "importdata/table.h"
#include "util/error.h"
#include "util/result.h"

namespace importdata {

// The catalogue's all-or-nothing write (the store's Import), given by the caller so that importing never
// sees the store.
using ProductWriter = std::function<util::Status(const catalog::PackedProducts&)>;
// Reads a source into a sink, giving the source's verdict (an error text for people).
using TableReader = std::function<util::Status(TableSink&)>;

// The write failed: the cause is for the log, not for people. Any other error of an import is the
// source's fault and its text is for people.
extern const util::Error ErrImportWrite;

// What an import does with bad rows, and where it lists them (every one it met, refused or left out).
struct BadRowHandling {
  BadRowChoice choice = BadRowChoice::RefuseList;
  BadRows* listed = nullptr;
};

// The products of a table read through read and mapped with mapping, every row checked: the reader's
// verdict first, then the mapping's (see ProductMapper).
util::Result<catalog::PackedProducts> readProducts(const TableReader& read, const Mapping& mapping,
                                                   const BadRowHandling& badRows = {});

// Writes products already checked; the number written, or ErrImportWrite wrapping the cause.
util::Result<size_t> writeProducts(const catalog::PackedProducts& products, const ProductWriter& write);

// readProducts, then writeProducts.
util::Result<size_t> importTable(const TableReader& read, const Mapping& mapping, const ProductWriter& write);

}  // namespace importdata
