#pragma once
// A product of the catalogue and the rules every product passes before it is written, whatever its
// source. A model header: importers use it without seeing the store.
#include <cstddef>
#include <string>

#include "util/result.h"
#include "util/time.h"

namespace catalog {

struct Product {
  std::string Barcode;
  std::string Name;
  double Price = 0;
  std::string Unit;
  util::Time UpdatedAt;  // set by the store on every write
};

// The limits validateProduct holds every product to: a barcode in bytes (the price lookup accepts the
// same length), a name and a unit in characters.
inline constexpr size_t maxBarcodeBytes = 64;
inline constexpr size_t maxNameChars = 120;
inline constexpr size_t maxUnitChars = 12;

// Trims barcode, name and unit, gives an empty unit "un", and checks the fields in that order; the error
// text is the first broken rule's message, for people.
util::Status validateProduct(Product& product);

}  // namespace catalog
