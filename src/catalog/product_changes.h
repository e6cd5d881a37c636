#pragma once
// The price history: every write of a product's name, price or unit, with its time, the values before and
// after and its source. The store records it in the transaction of the write itself, whatever the path.
#include <cstdint>
#include <optional>
#include <string>

#include "util/time.h"

namespace catalog {

// A year of history, and at most this many rows: a full import of 50,000 new products is 50,000 rows.
inline constexpr int64_t changeRetention = 365 * 24 * 60 * 60;  // seconds
inline constexpr int64_t maxChangeRows = 1'000'000;
// Rows of one answer: a product's history, or the products repriced since a day.
inline constexpr int maxListedChanges = 5000;

struct ProductValues {
  std::string Name;
  double Price = 0;
  std::string Unit;

  bool operator==(const ProductValues&) const = default;
};

struct ProductChange {
  int64_t ID = 0;
  util::Time At;
  std::string Barcode;
  std::optional<ProductValues> Before;  // none: the write created the product
  std::optional<ProductValues> After;   // none: the product was deleted
  std::string Source;                   // sourceKindName (change_source.h)
  std::string SourceName;
  int64_t RunID = 0;  // the import run it belongs to; 0: none
};

// A product whose price changed since a given time: its price before the first of those changes (none
// when they created it), and its latest name, price and unit with that change's time and source.
struct RepricedProduct {
  std::string Barcode;
  std::string Name;
  std::optional<double> OldPrice;
  double NewPrice = 0;
  std::string Unit;
  util::Time At;
  std::string Source;
  std::string SourceName;
};

}  // namespace catalog
