/*
 * Answers the access questions from POSIX mode bits; a path lstat cannot read gives false.
 */
#include <sys/stat.h>

#include "support/owner_access.h"

namespace platform_test {

bool onlyOwnerCanOpen(const std::filesystem::path& path) {
  struct stat info {};
  // lstat judges a link itself, not its target. Mode 0640 & 077 leaves 040, hence false.
  return ::lstat(path.c_str(), &info) == 0 && (info.st_mode & 077) == 0;
}

bool othersCannotOpen(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && (info.st_mode & 07) == 0;
}

void openToOthers(const std::filesystem::path& path) { ::chmod(path.c_str(), 0644); }

bool makeFifo(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

}  // namespace platform_test
