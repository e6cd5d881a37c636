/*
 * Makes files and directory entries durable by opening the path and calling fsync on the
 * descriptor.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {
std::error_code syncPath(const std::filesystem::path& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return {errno, std::generic_category()};
  std::error_code ec;
  // The error is saved before close, which may change errno itself.
  if (::fsync(fd) != 0) ec = {errno, std::generic_category()};
  ::close(fd);
  return ec;
}
}  // namespace

std::error_code syncFile(const std::filesystem::path& path) { return syncPath(path, O_RDONLY); }

std::error_code syncDirectory(const std::filesystem::path& folder) { return syncPath(folder, O_RDONLY | O_DIRECTORY); }

}  // namespace platform
