/*
 * Implements the owner-only and durability steps with plain POSIX calls, turning errno into an
 * error_code through lastError. To replace a file durably, a caller syncs the new file, renames it
 * with replaceFile and then syncs the folder; another order could leave the new name pointing at
 * unwritten content after a crash.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// Call this right after the failing call, before another one can overwrite errno.
std::error_code lastError() { return {errno, std::generic_category()}; }

std::error_code syncPath(const std::filesystem::path& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return lastError();
  std::error_code ec;
  if (::fsync(fd) != 0) ec = lastError();
  ::close(fd);
  return ec;
}

}  // namespace

std::error_code createDirectory(const std::filesystem::path& folder, std::filesystem::perms permissions) {
  const auto mode = static_cast<mode_t>(permissions & std::filesystem::perms::mask);
  // The umask can only take bits away from mode, so the folder is never wider than asked, not even
  // until the chmod that gives it exactly the bits asked for.
  if (::mkdir(folder.c_str(), mode) != 0) return lastError();
  if (::chmod(folder.c_str(), mode) != 0) return lastError();
  return {};
}

std::error_code createPrivateFile(const std::filesystem::path& path, std::string_view content) {
  // O_EXCL makes the open fail on an existing name, even a symbolic link, and the mode applies
  // from creation.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return lastError();
  std::error_code ec;
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ec = lastError();
      break;
    }
    // A write may accept fewer bytes than offered; the loop goes on with the rest.
    content.remove_prefix(static_cast<size_t>(n));
  }
  // Some file systems report a failed write only at close; an earlier error takes precedence.
  if (::close(fd) != 0 && !ec) ec = lastError();
  return ec;
}

std::error_code narrowPermissions(const std::filesystem::path& path, std::filesystem::perms permissions,
                                  bool& narrowed) {
  narrowed = false;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return lastError();
  const auto allowed = static_cast<mode_t>(permissions & std::filesystem::perms::mask);
  const mode_t current = st.st_mode & 07777;
  // With 0700 allowed, a current 0755 has 055 too much and becomes 0700, while 0600 is left as it
  // is, since no bit is ever added.
  if ((current & ~allowed) == 0) return {};
  if (::chmod(path.c_str(), current & allowed) != 0) return lastError();
  narrowed = true;
  return {};
}

std::error_code replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return lastError();
  return {};
}

std::error_code syncFile(const std::filesystem::path& path) { return syncPath(path, O_RDONLY); }

std::error_code syncDirectory(const std::filesystem::path& folder) { return syncPath(folder, O_RDONLY | O_DIRECTORY); }

}  // namespace platform
