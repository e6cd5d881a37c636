#pragma once
// What an import would do to the catalogue, told before it writes: how many of its products are new, go
// up or down in price, change only name or unit, or stay as they are, and the largest price changes. A
// model header: the API shows it, the store computes it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "catalog/change_kind.h"

namespace catalog {

// Enough to spot a wrong column or a misplaced comma; the counts tell the rest.
inline constexpr size_t maxListedPriceChanges = 50;

struct PriceChange {
  std::string Barcode;
  std::string Name;  // as the import writes it
  double OldPrice = 0;
  double NewPrice = 0;
};

struct ImportChanges {
  int64_t Products = 0;  // rows the import writes, a repeated barcode each time
  // Each barcode counted once, its last row against the catalogue as it stands (the last row wins).
  int64_t Created = 0;
  int64_t PriceUp = 0;
  int64_t PriceDown = 0;
  int64_t NameOrUnit = 0;
  int64_t Unchanged = 0;
  std::vector<PriceChange> PriceChanges;  // largest change first, at most maxListedPriceChanges
  int64_t MorePriceChanges = 0;           // the price changes after those
  // The catalogue's state of the imported barcodes when the changes were read: a write confirmed later
  // compares it to know whether the catalogue changed meanwhile. Not for people.
  uint64_t Before = 0;

  // Counts one product under its kind: the dry run and the run record count alike.
  void count(ChangeKind kind) {
    switch (kind) {
      case ChangeKind::Created: ++Created; break;
      case ChangeKind::PriceUp: ++PriceUp; break;
      case ChangeKind::PriceDown: ++PriceDown; break;
      case ChangeKind::NameOrUnit: ++NameOrUnit; break;
      case ChangeKind::Unchanged: ++Unchanged; break;
    }
  }
};

}  // namespace catalog
