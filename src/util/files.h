#pragma once
// Files that others rely on: the staged imports, the firmware state and image, the daily backup copies
// and the secret key. They are the owner's alone, and a reader never sees one half-written: the bytes go
// to "<name>.tmp", which is synced, renamed over the name, and the folder synced, so that after a crash
// the name holds either the old content or the new, never a mix.
#include <filesystem>
#include <string_view>

#include "util/result.h"

namespace util {

// Creates folder and its missing parents, each new one for the owner only; fine when it exists.
Status createPrivateDirectories(const std::filesystem::path& folder);

// Writes content to path for the owner only (the permissions are set before any byte is written),
// replacing what is there. Not atomic: for files nobody reads while they are written.
Status writePrivateFile(const std::filesystem::path& path, std::string_view content);

// The atomic form: content to "<path>.tmp", synced, renamed over path, folder synced.
Status writeFileAtomic(const std::filesystem::path& path, std::string_view content);

// Finishes a file that a writer filled at temporary: syncs it, renames it over path and syncs the
// folder. temporary is removed when any step fails. For writers that stream (a database copy).
Status commitFile(const std::filesystem::path& temporary, const std::filesystem::path& path);

}  // namespace util
