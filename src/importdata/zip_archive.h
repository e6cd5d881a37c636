#pragma once
// A ZIP archive held in memory, read on libzip with limits on what it inflates to. The limits count the
// bytes actually inflated, not the sizes the archive claims, so a small file cannot expand without bound.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "util/result.h"

typedef struct zip zip_t;

namespace importdata {

class ZipArchive {
public:
  // bytes must outlive the archive. maxTotalBytes bounds everything read from it, all entries together.
  static util::Result<ZipArchive> open(std::string_view bytes, uint64_t maxTotalBytes);

  // Whether an entry of that name exists (names compare without regard to letter case, as OPC says).
  bool has(const std::string& name) const;

  // Streams an entry's inflated bytes to sink in chunks; fails once the entry passes maxBytes or the
  // archive passes its total, or when sink fails.
  using Sink = std::function<util::Status(std::string_view chunk)>;
  util::Status read(const std::string& name, uint64_t maxBytes, const Sink& sink);

private:
  struct Discard {
    void operator()(zip_t* zip) const;
  };
  ZipArchive(zip_t* zip, uint64_t maxTotalBytes) : zip_(zip), remaining_(maxTotalBytes) {}

  std::unique_ptr<zip_t, Discard> zip_;
  uint64_t remaining_;
};

}  // namespace importdata
