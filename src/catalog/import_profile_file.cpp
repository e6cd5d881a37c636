// A saved file import given a new version of its file: the profile keeps its mapping and its run data
// and reads the new file from then on.
#include "catalog/store.h"

namespace catalog {

util::Status Store::ReplaceImportProfileFile(std::string_view id, std::string_view source, std::string_view path,
                                             std::string_view fileName) {
  std::lock_guard lock(mu);
  // The stored definition, its password as stored (a file profile normally has none).
  auto profile = profileLocked(id, true);
  if (!profile) return ErrNotFound;
  profile->Source = source;
  profile->FilePath = path;
  profile->FileName = fileName;
  profile->FileReplacedAt = now();
  return saveProfile(*profile, true);
}

}  // namespace catalog
