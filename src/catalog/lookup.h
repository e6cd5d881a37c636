#pragma once
// What the lookups leave behind: the history, the barcodes not found, the most looked-up products.
#include <cstdint>
#include <string>

#include "util/time.h"

namespace catalog {

// One row of the lookup history: a snapshot of the product when it was looked up.
struct Lookup {
  std::string Barcode;
  std::string Name;
  double Price = 0;
  std::string Unit;
  util::Time Viewed;
};

struct MissedLookup {
  std::string Barcode;
  int64_t Attempts = 0;
  util::Time FirstSeen;
  util::Time LastSeen;
};

// Name, price and unit are those recorded with the most recent lookup in the window.
struct TopProduct {
  std::string Barcode;
  std::string Name;
  double Price = 0;
  std::string Unit;
  int64_t Lookups = 0;
};

}  // namespace catalog
