/*
 * Opens a ZIP archive over the caller's memory and streams single entries to a sink through a
 * fixed buffer. open() wraps the bytes in a libzip source that the archive takes over, and read()
 * charges every inflated chunk to the entry's limit and to the archive's budget before the sink
 * sees it. The budget in remaining_ is never refilled, so reading an entry twice costs twice.
 */
#include "importdata/zip_archive.h"

#include <zip.h>

#include <array>

#include <fmt/format.h>

namespace importdata {
namespace {

struct CloseFile {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

// Read-only: discarding never writes and cannot fail.
void ZipArchive::Discard::operator()(zip_t* zip) const { zip_discard(zip); }

util::Result<ZipArchive> ZipArchive::open(std::string_view bytes, uint64_t maxTotalBytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return util::Error("zip source: " + text);
  }
  zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (zip == nullptr) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    // The archive owns the source only once the open succeeds; after a failure it is still ours to
    // free.
    zip_source_free(source);
    return util::Error("open zip: " + text);
  }
  zip_error_fini(&error);
  return ZipArchive(zip, maxTotalBytes);
}

bool ZipArchive::has(const std::string& name) const { return zip_name_locate(zip_.get(), name.c_str(), ZIP_FL_NOCASE) >= 0; }

util::Status ZipArchive::read(const std::string& name, uint64_t maxBytes, const Sink& sink) {
  zip_int64_t index = zip_name_locate(zip_.get(), name.c_str(), ZIP_FL_NOCASE);
  if (index < 0) return util::Error(fmt::format("{}: no such entry", name));
  std::unique_ptr<zip_file_t, CloseFile> file(zip_fopen_index(zip_.get(), static_cast<zip_uint64_t>(index), 0));
  if (!file) return util::Error(fmt::format("{}: {}", name, zip_strerror(zip_.get())));

  std::array<char, 64 * 1024> buffer;
  uint64_t total = 0;
  for (;;) {
    zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
    if (n < 0) return util::Error(fmt::format("{}: {}", name, zip_file_strerror(file.get())));
    if (n == 0) return {};
    const auto count = static_cast<uint64_t>(n);
    total += count;
    // With maxBytes 100000 and full chunks of 65536, the first passes and the second makes 131072
    // and fails. The sink has then already taken the first chunk, so its result is partial.
    if (total > maxBytes) return util::Error(fmt::format("{}: inflates to more than {} bytes", name, maxBytes));
    // Compared before subtracting, since the unsigned remaining_ would otherwise wrap to a huge
    // budget.
    if (count > remaining_) return util::Error(fmt::format("{}: archive inflates past its limit", name));
    remaining_ -= count;
    if (util::Status s = sink(std::string_view(buffer.data(), static_cast<size_t>(n))); !s) return s;
  }
}

}  // namespace importdata
