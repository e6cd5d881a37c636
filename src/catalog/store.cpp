// Opening the store, its settings, transactions, pruning and the online backup.
#include "catalog/store.h"

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "util/files.h"
#include "util/text.h"

namespace catalog {

namespace fs = std::filesystem;

const util::Error ErrNotFound = util::Error::sentinel("product not found");

namespace {

constexpr const char* schemaScript = R"sql(
CREATE TABLE IF NOT EXISTS terminals (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  ip TEXT NOT NULL,
  firmware TEXT NOT NULL,
  first_seen TEXT NOT NULL,
  last_seen TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS products (
  barcode TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  price REAL NOT NULL,
  unit TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_products_name ON products (name COLLATE NOCASE);
CREATE TABLE IF NOT EXISTS lookup_history (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  barcode TEXT NOT NULL,
  name TEXT NOT NULL,
  price REAL NOT NULL,
  unit TEXT NOT NULL,
  viewed_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS missed_lookups (
  barcode TEXT PRIMARY KEY,
  attempts INTEGER NOT NULL,
  first_seen TEXT NOT NULL,
  last_seen TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_missed_last_seen ON missed_lookups (last_seen DESC);
CREATE INDEX IF NOT EXISTS idx_history_viewed ON lookup_history (viewed_at);
CREATE TABLE IF NOT EXISTS import_profiles (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  data TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS product_changes (
  id INTEGER PRIMARY KEY,
  changed_at INTEGER NOT NULL,
  barcode TEXT NOT NULL,
  old_name TEXT,
  old_price REAL,
  old_unit TEXT,
  new_name TEXT,
  new_price REAL,
  new_unit TEXT,
  source TEXT NOT NULL,
  source_name TEXT NOT NULL,
  run_id INTEGER
);
CREATE INDEX IF NOT EXISTS idx_changes_barcode ON product_changes (barcode);
-- Its ids order it by time (product_changes.cpp): an index of its times would only cost each write.
DROP INDEX IF EXISTS idx_changes_at;
CREATE TABLE IF NOT EXISTS import_runs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  started_at INTEGER NOT NULL,
  source TEXT NOT NULL,
  source_name TEXT NOT NULL,
  started_by TEXT NOT NULL,
  products INTEGER NOT NULL,
  created INTEGER NOT NULL DEFAULT 0,
  price_up INTEGER NOT NULL DEFAULT 0,
  price_down INTEGER NOT NULL DEFAULT 0,
  name_or_unit INTEGER NOT NULL DEFAULT 0,
  unchanged INTEGER NOT NULL DEFAULT 0,
  first_change INTEGER,
  last_change INTEGER,
  undone_at INTEGER
);
)sql";

// SQLite's default page size and cache: lookups are batched into shared commits (lookups.cpp), so the
// pages a commit writes are no longer worth shrinking. A database made earlier with pages of 1 KiB keeps
// them: SQLite reads the size from the file, and it only costs those commits a little more.
constexpr const char* connectionSettings[] = {
    "PRAGMA journal_mode = WAL",
    "PRAGMA synchronous = NORMAL",
    // The price history's triggers (product_changes.cpp) give every statement that writes products a
    // statement journal: in a file, it cost an import of 50,000 products about three times its time.
    "PRAGMA temp_store = MEMORY",
};

// Creates folder and its missing parents; only the folders created here get mode 0750.
util::Status createFolder(const fs::path& folder) {
  if (folder.empty()) return {};
  return util::createDirectories(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// A configuration that still names one of the older JSON files gets a database beside it.
fs::path databasePath(const fs::path& path) {
  std::string name = path.filename().string();
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && util::equalFoldASCII(std::string_view(name).substr(dot), ".json")) {
    return path.parent_path() / "tessalvine.db";
  }
  return path;
}

}  // namespace

Store::Store(sqlite::Database database, Clock clockFn) : db(std::move(database)), clock(std::move(clockFn)) {}

Store::~Store() { static_cast<void>(Close()); }

util::Result<std::unique_ptr<Store>> Store::Open(const fs::path& path, Clock clock,
                                                 std::chrono::milliseconds busyTimeout) {
  fs::path folder = path.parent_path();
  fs::path dbPath = databasePath(path);
  if (auto created = createFolder(folder); !created) return created.error().wrap("create data directory");

  std::error_code ec;
  bool fresh = fs::status(dbPath, ec).type() == fs::file_type::not_found;

  // SQLite would make the file with the umask's permissions; made here, it is the owner's from its
  // first byte (an empty file is a new database to SQLite, and its journals take the file's mode).
  if (fresh) {
    if (auto made = util::writePrivateFile(dbPath, ""); !made) return made.error().wrap("create database");
  }
  auto database = sqlite::Database::open(dbPath.string());
  if (!database) return database.error().wrap(fmt::format("open database {}", dbPath.string()));
  for (const char* pragma : connectionSettings) {
    if (auto done = database->execScript(pragma); !done) return done.error().wrap("configure database");
  }
  const std::string busy = fmt::format("PRAGMA busy_timeout = {}", busyTimeout.count());
  if (auto done = database->execScript(busy.c_str()); !done) return done.error().wrap("configure database");
  if (auto done = database->execScript(schemaScript); !done) return done.error().wrap("create database schema");

  std::unique_ptr<Store> store(new Store(std::move(*database), clock ? std::move(clock) : Clock(util::now)));
  store->file = dbPath;
  store->secrets = std::make_unique<util::SecretBox>(dbPath.parent_path() / "secret.key", store->holdsSealedValues());
  auto checkpointer = Checkpointer::start(dbPath.string(), store->mu);
  if (!checkpointer) return checkpointer.error().wrap("open checkpoint connection");
  store->checkpointer = std::move(*checkpointer);
  store->checkpointer->watch(store->db);
  if (fresh) {
    if (auto migrated = store->migrateLegacy(folder.empty() ? fs::path(".") : folder); !migrated) {
      static_cast<void>(store->Close());
      // Without the partly filled file, the next start tries the migration again.
      for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(fs::path(dbPath) += suffix, ec);
      return migrated.error().wrap("migrate legacy json data");
    }
  }
  if (auto recording = store->recordProductChanges(); !recording) {
    return recording.error().wrap("record product changes");
  }
  util::Time now = store->now();
  if (auto pruned = store->inTx([&] { return store->pruneHistory(now); }); !pruned) {
    return pruned.error().wrap("prune old lookup history");
  }
  if (auto pruned = store->inTx([&] { return store->pruneChanges(now); }); !pruned) {
    return pruned.error().wrap("prune old product changes");
  }
  return store;
}

util::Status Store::Close() {
  {
    std::lock_guard lock(mu);
    db.setWalHook(nullptr, nullptr);
  }
  // Outside the lock, which its thread may be waiting for. It goes first, so that closing the last
  // connection folds the WAL into the file.
  checkpointer.reset();
  std::lock_guard lock(mu);
  return db.close();
}

util::Time Store::now() const { return clock().utc(); }

util::Status Store::createSchema(sqlite::Database& database) { return database.execScript(schemaScript); }

std::optional<std::string> Store::Setting(std::string_view key) {
  std::lock_guard lock(mu);
  return setting(key);
}

util::Status Store::PutSetting(std::string_view key, std::string_view value) {
  std::lock_guard lock(mu);
  return setSetting(key, value);
}

std::string Store::AdminPassword() {
  std::lock_guard lock(mu);
  return setting("admin_password").value_or("");
}

util::Status Store::SetAdminPassword(std::string_view value) {
  std::lock_guard lock(mu);
  return setSetting("admin_password", value);
}

std::optional<std::string> Store::setting(std::string_view key) {
  auto q = db.query("SELECT value FROM settings WHERE key = ?", key);
  if (!q || !q->next()) return std::nullopt;
  return std::string(q->text(0));
}

util::Status Store::setSetting(std::string_view key, std::string_view value) {
  auto done = db.exec(
      "INSERT INTO settings (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value", key,
      value);
  if (!done) return done.error();
  return {};
}

// Immediate: the write lock is taken (or waited for) at the start, so a transaction that reads before it
// writes never fails on finding that another connection wrote since its read.
util::Status Store::inTx(const std::function<util::Status()>& fn) {
  if (auto begun = db.exec("BEGIN IMMEDIATE"); !begun) return begun.error();
  util::Status result = fn();
  if (result) {
    auto committed = db.exec("COMMIT");
    if (committed) return {};
    result = committed.error();
  }
  // Also after a failed COMMIT, which leaves the transaction open in SQLite.
  static_cast<void>(db.exec("ROLLBACK"));
  return result;
}

util::Status Store::pruneHistory(util::Time now) {
  std::string cutoff = util::formatTime(now.addSeconds(-historyRetention));
  if (auto done = db.exec("DELETE FROM lookup_history WHERE viewed_at < ?", cutoff); !done) return done.error();
  if (auto done = db.exec("DELETE FROM missed_lookups WHERE last_seen < ?", cutoff); !done) return done.error();
  return {};
}

namespace {

// The copy runs in bursts of about copyBurst, each followed by a pause as long. On a two-core shop computer
// a copy running flat out for seconds, its core and the disk busy, still shows in the lookups' slowest
// answers even at the lowest priority; at half pace it hardly does, and nobody waits for the copy.
constexpr int copyPaceOps = 10000;
constexpr auto copyBurst = std::chrono::milliseconds(5);

struct CopyPace {
  std::stop_token stop;
  std::chrono::steady_clock::time_point burstStart = std::chrono::steady_clock::now();

  // A non-zero answer interrupts the copy.
  static int step(void* self) {
    auto* pace = static_cast<CopyPace*>(self);
    if (pace->stop.stop_requested()) return 1;
    auto now = std::chrono::steady_clock::now();
    if (now - pace->burstStart >= copyBurst) {
      std::this_thread::sleep_for(now - pace->burstStart);
      pace->burstStart = std::chrono::steady_clock::now();
    }
    return 0;
  }
};

}  // namespace

// The copy reads through a connection of its own: in WAL mode its read transaction sees one snapshot
// while the store's connection goes on committing, so lookups never wait for a copy. It is written
// beside the target and renamed over it, so an interrupted copy never stands under the final name.
util::Status Store::Backup(const fs::path& path, std::stop_token stop) {
  if (auto created = createFolder(path.parent_path()); !created) return created;
  fs::path temporary = path;
  temporary += ".tmp";
  std::error_code ec;
  // VACUUM INTO writes only into an empty file, and made here that file is the owner's alone.
  if (auto made = util::writePrivateFile(temporary, ""); !made) return made.error().wrap("create backup copy");
  auto reader = sqlite::Database::open(file.string());
  if (!reader) {
    fs::remove(temporary, ec);
    return reader.error().wrap("open backup connection");
  }
  std::string target = temporary.string();
  // A small page cache: the copy reads every page once.
  auto copied = reader->execScript("PRAGMA busy_timeout = 5000; PRAGMA cache_size = -512");
  CopyPace pace{std::move(stop)};
  reader->setProgressHandler(copyPaceOps, &CopyPace::step, &pace);
  if (copied) {
    auto vacuumed = reader->exec("VACUUM INTO ?", target);
    if (!vacuumed) copied = vacuumed.error();
  }
  static_cast<void>(reader->close());
  if (!copied) {
    fs::remove(temporary, ec);
    return copied.error();
  }
  return util::commitFile(temporary, path);
}

}  // namespace catalog
