#pragma once
// The rules every product passes before it is written, whatever its source.
#include "catalog/store.h"
#include "util/result.h"

namespace catalog {

// Trims barcode, name and unit, gives an empty unit "un", and checks the fields in that order; the error
// text is the first broken rule's message, for people.
util::Status validateProduct(Product& product);

}  // namespace catalog
