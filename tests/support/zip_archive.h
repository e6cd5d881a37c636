#pragma once
// Zip archives built in memory for tests, benchmarks and fuzz seeds.
#include <zip.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct ZipEntry {
  ZipEntry(std::string n, std::string d) : name(std::move(n)), data(std::move(d)) {}

  std::string name;
  std::string data;
  // When set, the entry's data is made on the fly: size bytes from generate(offset, buffer, length),
  // so that a test can pack far more than it could hold.
  uint64_t generatedSize = 0;
  std::function<void(uint64_t, char*, size_t)> generate;
};

namespace detail {

struct Generated {
  const ZipEntry* entry;
  uint64_t offset = 0;
};

inline zip_int64_t generatedSource(void* state, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
  auto* g = static_cast<Generated*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN: g->offset = 0; return 0;
    case ZIP_SOURCE_READ: {
      uint64_t n = std::min<uint64_t>(length, g->entry->generatedSize - g->offset);
      g->entry->generate(g->offset, static_cast<char*>(data), static_cast<size_t>(n));
      g->offset += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = g->entry->generatedSize;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return 2 * sizeof(int);
    case ZIP_SOURCE_FREE: delete g; return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: return -1;
  }
}

}  // namespace detail

// stored: entries are written uncompressed, so their bytes stand in the archive as they are.
inline std::string zipArchive(const std::vector<ZipEntry>& entries, bool stored = false) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(out);
  zip_t* archive = zip_open_from_source(out, ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("zip_open_from_source");
  for (const auto& e : entries) {
    zip_source_t* source = e.generate ? zip_source_function(archive, detail::generatedSource, new detail::Generated{&e})
                                      : zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
    zip_int64_t index = source == nullptr ? -1 : zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) throw std::runtime_error("zip_file_add");
    if (stored) zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close");
  zip_source_open(out);
  zip_source_seek(out, 0, SEEK_END);
  std::string bytes(static_cast<size_t>(zip_source_tell(out)), '\0');
  zip_source_seek(out, 0, SEEK_SET);
  zip_source_read(out, bytes.data(), bytes.size());
  zip_source_close(out);
  zip_source_free(out);
  return bytes;
}

}  // namespace testsupport
