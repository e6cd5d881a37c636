#include "util/files.h"

#include <fstream>
#include <system_error>
#include <vector>

#include "platform/files.h"

namespace util {
namespace fs = std::filesystem;

namespace {
Error fileError(std::string_view what, const fs::path& path, const std::error_code& ec) {
  return Error(std::string(what) + " " + path.string() + ": " + ec.message());
}
}  // namespace

Status createPrivateDirectories(const fs::path& folder) {
  std::error_code ec;
  std::vector<fs::path> missing;
  for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  fs::create_directories(folder, ec);
  if (ec) return fileError("create folder", folder, ec);
  for (const auto& p : missing) {
    fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec) return fileError("restrict folder", p, ec);
  }
  if (!fs::is_directory(folder, ec)) {
    return fileError("create folder", folder, std::make_error_code(std::errc::not_a_directory));
  }
  return {};
}

Status writePrivateFile(const fs::path& path, std::string_view content) {
  std::error_code ec;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return fileError("create", path, std::make_error_code(std::errc::io_error));
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
  if (ec) return fileError("restrict", path, ec);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  if (!out) return fileError("write", path, std::make_error_code(std::errc::io_error));
  return {};
}

Status commitFile(const fs::path& temporary, const fs::path& path) {
  std::error_code ec = platform::syncFile(temporary);
  if (!ec) fs::rename(temporary, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return fileError("replace", path, ec);
  }
  fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  if (auto synced = platform::syncDirectory(folder)) return fileError("sync folder of", path, synced);
  return {};
}

Status writeFileAtomic(const fs::path& path, std::string_view content) {
  fs::path temporary = path;
  temporary += ".tmp";
  if (auto written = writePrivateFile(temporary, content); !written) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return written;
  }
  return commitFile(temporary, path);
}

}  // namespace util
