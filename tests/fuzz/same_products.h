#pragma once
// Whether two mappings of the same table came to the same verdict: the same error text, or the same
// products in the same order.
#include <algorithm>

#include "catalog/packed_products.h"
#include "util/result.h"

namespace fuzzing {

inline bool sameProducts(const util::Result<catalog::PackedProducts>& a,
                         const util::Result<catalog::PackedProducts>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return a.error().text() == b.error().text();
  return std::equal(a->begin(), a->end(), b->begin(), b->end());
}

}  // namespace fuzzing
