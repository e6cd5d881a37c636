#pragma once
// The copies of the database in the backup folder: which names count as copies (the retention's test),
// the list the panel shows, and the name of the copy written before a restore. Only names from the
// folder's own listing are ever opened: a name a client sends is looked up among them, never joined to
// the folder as a path.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/time.h"

namespace catalog {

// "tessalvine-" ... ".db": dated copies, "tessalvine-manual.db" and the copies made before a restore alike.
bool isBackupName(std::string_view name);

// The name of the copy of the current database written before a restore, by the local time at:
// "tessalvine-before-restore-2025-03-05-143000.db". Sorting after every dated copy, it is among the last
// that the retention deletes.
std::string safetyCopyName(util::Time at);

struct BackupFile {
  std::string name;
  int64_t bytes = 0;
  util::Time date;  // the day of a dated name (local midnight); otherwise the file's last write
};

// The copies in folder, newest first; an unreadable folder lists none.
std::vector<BackupFile> listBackups(const std::filesystem::path& folder);
// The copy of that name in folder, when the folder lists one.
std::optional<BackupFile> findBackup(const std::filesystem::path& folder, std::string_view name);

}  // namespace catalog
