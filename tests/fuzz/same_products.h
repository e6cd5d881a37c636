#pragma once
// Whether two mappings of the same table came to the same verdict: the same error text, or the same
// products in the same order.
#include <vector>

#include "catalog/product.h"
#include "util/result.h"

namespace fuzzing {

inline bool sameProducts(const util::Result<std::vector<catalog::Product>>& a,
                         const util::Result<std::vector<catalog::Product>>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return a.error().text() == b.error().text();
  if (a->size() != b->size()) return false;
  for (size_t i = 0; i < a->size(); ++i) {
    const auto& x = (*a)[i];
    const auto& y = (*b)[i];
    if (x.Barcode != y.Barcode || x.Name != y.Name || x.Price != y.Price || x.Unit != y.Unit) return false;
  }
  return true;
}

}  // namespace fuzzing
