#pragma once
// Imports previewed and not yet written. A dry run reads its source once and leaves the products here
// under a short-lived id; the owner's confirmation writes exactly those products, so what is written is
// what the preview showed, never a second reading of a source that may have changed since.
//
// Held imports are few and short-lived: past maxHeld of them, or maxHeldBytes of products, the oldest
// goes; each goes after lifetime. An id is good for one confirmation. One lock guards the list, held only
// to add, take or drop an entry, never while a source is read or the catalogue written.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "catalog/packed_products.h"
#include "importdata/bad_rows.h"
#include "importdata/import_runner.h"
#include "util/result.h"

namespace importdata {

struct HeldImport {
  catalog::PackedProducts products;
  BadRows badRows;      // rows the owner chose to leave out, for the confirmation's answer
  ProductWriter write;  // the write the confirmation makes: a plain import, a saved import's save or run
  // Whether the source still holds what the preview read; empty where that cannot be told without reading
  // it all again (a database, Bling). Its error text is for people.
  std::function<util::Status()> sourceUnchanged;
  uint64_t catalogueBefore = 0;  // the preview's ImportChanges::Before
  std::string profileID;         // the saved import the write creates or runs, for the answer
};

class HeldImports {
public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // A few owners' previews at once; a 50,000-row list takes a few MiB.
  static constexpr size_t maxHeld = 8;
  static constexpr size_t maxHeldBytes = size_t{64} << 20;
  // Time to read a preview and decide, not to leave it for tomorrow.
  static constexpr std::chrono::minutes lifetime{30};

  explicit HeldImports(Clock clock = std::chrono::steady_clock::now) : clock_(std::move(clock)) {}

  // The new id (32 hexadecimal digits), or the random source's failure.
  util::Result<std::string> hold(HeldImport import);
  // Removes and gives the import held under id; nullopt when there is none (never held, confirmed,
  // cancelled, expired or pushed out).
  std::optional<HeldImport> take(std::string_view id);
  bool drop(std::string_view id);

private:
  struct Entry {
    std::string id;
    HeldImport import;
    size_t bytes = 0;
    std::chrono::steady_clock::time_point expires;
  };
  void dropExpiredLocked(std::chrono::steady_clock::time_point now);
  std::list<Entry>::iterator findLocked(std::string_view id);

  Clock clock_;
  std::mutex mu_;
  std::list<Entry> entries_;  // oldest first
  size_t bytes_ = 0;
};

}  // namespace importdata
