// The one-time import of the older JSON files into a fresh database.
#include "catalog/store.h"

namespace catalog {

// Nothing is read from the older files yet: a fresh database starts empty.
util::Status Store::migrateLegacy(const std::filesystem::path& /*folder*/) { return {}; }

}  // namespace catalog
