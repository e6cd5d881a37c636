// Putting a backup copy in place of the live database while the store keeps serving.
#include <fmt/format.h>

#include <system_error>

#include "catalog/store.h"

namespace catalog {

namespace fs = std::filesystem;

const util::Error ErrCopyDamaged = util::Error::sentinel("the copy fails the integrity check");
const util::Error ErrNotACatalogue = util::Error::sentinel("the copy is not a catalogue");

namespace {

// The working copy and the journals SQLite may leave beside it.
void removeWithJournals(const fs::path& path) {
  std::error_code ec;
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(fs::path(path) += suffix, ec);
}

struct RemovedAtEnd {
  fs::path path;
  ~RemovedAtEnd() { removeWithJournals(path); }
};

// The columns every reader of the catalogue relies on; a copy without them is not one.
constexpr const char* catalogueShape[] = {
    "SELECT barcode, name, price, unit, updated_at FROM products LIMIT 0",
    "SELECT barcode, name, price, unit, viewed_at FROM lookup_history LIMIT 0",
    "SELECT barcode, attempts, first_seen, last_seen FROM missed_lookups LIMIT 0",
    "SELECT key, value FROM settings LIMIT 0",
};

util::Status checkCopy(sqlite::Database& copy) {
  auto check = copy.query("PRAGMA integrity_check");
  if (!check) return ErrCopyDamaged.because(check.error());
  // One row "ok", or one row per problem found.
  const bool ok = check->next() && check->text(0) == "ok" && !check->next() && check->status();
  if (!ok) return check->status() ? ErrCopyDamaged : ErrCopyDamaged.because(check->status().error());
  for (const char* sql : catalogueShape) {
    auto shaped = copy.query(sql);
    if (!shaped) return ErrNotACatalogue.because(shaped.error());
  }
  return {};
}

util::Result<int64_t> pageSize(sqlite::Database& db) {
  auto q = db.query("PRAGMA page_size");
  if (!q) return q.error();
  if (!q->next()) return q->status() ? util::Error("no page size") : q->status().error();
  return q->integer(0);
}

// A database in WAL mode cannot take a copy of another page size: the working copy is rebuilt with the
// live one's (VACUUM changes the page size only outside WAL mode).
util::Status matchPageSize(sqlite::Database& copy, int64_t wanted) {
  auto size = pageSize(copy);
  if (!size) return size.error();
  if (*size == wanted) return {};
  const std::string script = fmt::format("PRAGMA journal_mode = DELETE; PRAGMA page_size = {}; VACUUM", wanted);
  return copy.execScript(script.c_str());
}

}  // namespace

util::Status Store::Restore(const fs::path& copy, const fs::path& safetyCopy) {
  // A working copy: the chosen file is only read, and what the restore adapts is its own.
  RemovedAtEnd work{fs::path(file) += ".restore"};
  {
    std::error_code ec;
    removeWithJournals(work.path);  // what an interrupted restore left
    fs::copy_file(copy, work.path, fs::copy_options::overwrite_existing, ec);
    if (ec) return util::Error(ec.message()).wrap("read backup copy");
  }
  auto source = sqlite::Database::open(work.path.string());
  if (!source) return ErrCopyDamaged.because(source.error());
  if (auto checked = checkCopy(*source); !checked) return checked;
  util::Result<int64_t> livePageSize = util::Error("");
  {
    std::lock_guard lock(mu);
    livePageSize = pageSize(db);
  }
  if (!livePageSize) return livePageSize.error().wrap("read page size");
  if (auto matched = matchPageSize(*source, *livePageSize); !matched) return matched.error().wrap("prepare backup copy");
  // A copy made before newer tables existed gets them now, so that nothing written after the restore
  // finds one missing.
  if (auto schema = createSchema(*source); !schema) return schema.error().wrap("prepare backup copy");
  if (auto saved = Backup(safetyCopy); !saved) return saved.error().wrap("copy the current database");
  std::lock_guard writes(productWrites);
  std::lock_guard lock(mu);
  productsChanged();
  if (auto replaced = db.replaceWith(*source); !replaced) return replaced.error().wrap("restore backup copy");
  return {};
}

}  // namespace catalog
