#include "util/files.h"

#include <algorithm>
#include <array>
#include <cstdint>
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

Status checkPathText(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return Error("o caminho contem caracteres de controle");
  }
  return {};
}

fs::path pathFromUTF8(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }

Status createDirectories(const fs::path& folder, fs::perms permissions) {
  std::error_code ec;
  std::vector<fs::path> missing;
  for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  // From the outermost in, each new folder made with its permissions; one that another process made
  // meanwhile is fine.
  for (auto p = missing.rbegin(); p != missing.rend(); ++p) {
    if (auto made = platform::createDirectory(*p, permissions); made && !fs::is_directory(*p, ec)) {
      return fileError("create folder", *p, made);
    }
  }
  if (!fs::is_directory(folder, ec)) {
    return fileError("create folder", folder, std::make_error_code(std::errc::not_a_directory));
  }
  return {};
}

Status createPrivateDirectories(const fs::path& folder) { return createDirectories(folder, fs::perms::owner_all); }

const Error ErrFileNotOpened = Error::sentinel("cannot open file");

Result<std::string> readFileAtMost(const fs::path& path, size_t limit) {
  std::error_code ec;
  // A folder opens for reading on some systems and not on others: it is a file that cannot be read on all.
  if (fs::is_directory(path, ec)) return fileError("read", path, std::make_error_code(std::errc::is_a_directory));
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return ErrFileNotOpened.wrap("open " + path.string());
  std::string bytes;
  const auto size = fs::file_size(path, ec);
  if (!ec) bytes.reserve(static_cast<size_t>(std::min<std::uintmax_t>(size, limit)));
  // A file whose size is unknown or wrong (a device, one being written) grows the buffer as it reads.
  std::array<char, 64 * 1024> chunk;
  while (bytes.size() < limit && in) {
    in.read(chunk.data(), static_cast<std::streamsize>(std::min(chunk.size(), limit - bytes.size())));
    bytes.append(chunk.data(), static_cast<size_t>(in.gcount()));
  }
  if (in.bad() || (in.fail() && !in.eof())) return fileError("read", path, std::make_error_code(std::errc::io_error));
  return bytes;
}

Status writePrivateFile(const fs::path& path, std::string_view content) {
  // Always a new file: one already there may have been opened to others.
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) return fileError("replace", path, ec);
  if (auto written = platform::createPrivateFile(path, content)) return fileError("write", path, written);
  return {};
}

Status commitFile(const fs::path& temporary, const fs::path& path) {
  std::error_code ec = platform::syncFile(temporary);
  if (!ec) ec = platform::replaceFile(temporary, path);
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
