/*
 * Runs the catalogue store against real database files in the fixture's folder: opening and
 * reopening, pruning by age, settings, stored times, backups and the WAL. The tests share the
 * fixture's store, clock and folder. Many write through the store and then read the tables with
 * scalar, or insert rows with exec that the store could not write itself, such as ones with past
 * times. What Open does to existing rows shows after reopen.
 */
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "support/owner_access.h"
#include "store_fixture.h"

namespace catalog_test {
namespace {

// Binary mode keeps line endings as they are on Windows, so a comparison is byte for byte. A file
// that cannot be opened gives an empty string, not a failure.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(StoreTest, OpenCreatesFolderAndSchema) {
  fs::path path = dir / "data" / "deeper" / "tessalvine.db";
  ASSERT_TRUE(open(path));
  EXPECT_TRUE(fs::is_regular_file(path));
  EXPECT_TRUE(platform_test::othersCannotOpen(dir / "data"));
  EXPECT_TRUE(platform_test::othersCannotOpen(dir / "data" / "deeper"));

  // Ordering by rowid lists tables and indexes as they were created, so a changed creation order
  // fails here just as a missing name does. The filter drops SQLite's own entries, such as
  // automatic indexes.
  EXPECT_EQ(scalar("SELECT group_concat(type || ' ' || name, ', ') FROM"
                   " (SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY rowid)"),
            "table terminals, table products, index idx_products_name, table lookup_history, table missed_lookups, "
            "index idx_missed_last_seen, index idx_history_viewed, table import_profiles, table settings, "
            "table product_changes, index idx_changes_barcode, table import_runs");
  EXPECT_EQ(scalar("PRAGMA journal_mode"), "wal");
}

TEST_F(StoreTest, ReopenKeepsSchemaAndRows) {
  put("789", "Arroz");
  std::string schema = scalar("SELECT group_concat(sql, ';') FROM sqlite_master");
  reopen();
  ASSERT_TRUE(store);
  EXPECT_EQ(scalar("SELECT group_concat(sql, ';') FROM sqlite_master"), schema);
  EXPECT_EQ(store->Count(), 1);
}

TEST_F(StoreTest, JsonPathGetsDatabaseBeside) {
  // Not named catalog.json in any case: on Windows that name would be the legacy catalogue itself.
  fs::path legacy = dir / "legacy" / "loja.JSON";
  fs::create_directories(legacy.parent_path());
  // The unnamed stream closes at the end of this statement, so the text is on disk before open
  // looks at the path.
  std::ofstream(legacy) << R"({"products": []})";
  auto beside = open(legacy);
  ASSERT_TRUE(beside);
  ASSERT_TRUE(beside->PutSetting("k", "v"));
  EXPECT_TRUE(fs::exists(dir / "legacy" / "tessalvine.db"));
  EXPECT_EQ(readFile(legacy), R"({"products": []})");
}

TEST_F(StoreTest, OpenReportsFolderThatCannotBeCreated) {
  // A plain file where a folder is needed stops every user, while missing permissions would not
  // stop root.
  std::ofstream(dir / "file") << "x";
  auto opened = catalog::Store::Open(dir / "file" / "sub" / "tessalvine.db");
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().text().starts_with("create data directory: ")) << opened.error().text();
}

// Rows whose time is older than 90 days go at the next Open; exactly 90 days still stays.
TEST_F(StoreTest, OpenPrunesHistoryAndMissesOlderThanRetention) {
  struct Case {
    const char* barcode;
    int64_t age;
    bool kept;
  };
  // day is in seconds, so "old" is one second past the limit and "edge" sits right on it. This
  // holds because the fixture's clock stands still between the inserts and the reopen.
  const Case cases[] = {{"old", 90 * day + 1, false}, {"edge", 90 * day, true}, {"recent", 89 * day, true}};
  for (const Case& c : cases) {
    exec("INSERT INTO lookup_history (barcode, name, price, unit, viewed_at) VALUES ('" + std::string(c.barcode) +
         "', 'n', 1, 'un', '" + at(-c.age) + "')");
    exec("INSERT INTO missed_lookups VALUES ('" + std::string(c.barcode) + "', 1, '" + at(-c.age) + "', '" +
         at(-c.age) + "')");
  }
  reopen();
  for (const Case& c : cases) {
    std::string where = " WHERE barcode = '" + std::string(c.barcode) + "'";
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM lookup_history" + where), c.kept ? "1" : "0") << c.barcode;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM missed_lookups" + where), c.kept ? "1" : "0") << c.barcode;
  }
}

TEST_F(StoreTest, SettingsReadAndOverwrite) {
  EXPECT_EQ(store->Setting("never"), std::nullopt);
  ASSERT_TRUE(store->PutSetting("empty", ""));
  // An empty value that was stored is not the same as a key never written, which gives nullopt.
  EXPECT_EQ(store->Setting("empty"), std::optional<std::string>(""));

  ASSERT_TRUE(store->PutSetting("key", "first"));
  ASSERT_TRUE(store->PutSetting("key", "second"));
  EXPECT_EQ(store->Setting("key"), std::optional<std::string>("second"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM settings WHERE key = 'key'"), "1");

  EXPECT_EQ(store->AdminPassword(), "");
  ASSERT_TRUE(store->SetAdminPassword("$argon2id$v=19$stored as given"));
  EXPECT_EQ(store->AdminPassword(), "$argon2id$v=19$stored as given");
  // The password is an ordinary settings row, kept exactly as passed: the store does no hashing,
  // so that has to happen before the call.
  EXPECT_EQ(store->Setting("admin_password"), std::optional<std::string>("$argon2id$v=19$stored as given"));
}

TEST_F(StoreTest, TimesStoredInUTCWithTrimmedFraction) {
  struct Case {
    const char* clock;
    const char* stored;
  };
  // A whole second gets no fraction, .120 loses its last zero, and 09:00:05 at -03:00 becomes
  // 12:00:05 UTC with its single nanosecond kept.
  const Case cases[] = {
      {"2025-03-01T12:00:05Z", "2025-03-01T12:00:05Z"},
      {"2025-03-01T12:00:05.120Z", "2025-03-01T12:00:05.12Z"},
      {"2025-03-01T09:00:05.000000001-03:00", "2025-03-01T12:00:05.000000001Z"},
  };
  for (const Case& c : cases) {
    clock = util::parseTime(c.clock);
    auto saved = store->Upsert(product("789", "Arroz"));
    ASSERT_TRUE(saved);
    // Each round saves the same barcode, so the table holds one row and the query needs no WHERE.
    EXPECT_EQ(scalar("SELECT updated_at FROM products"), c.stored);
    auto listed = store->ListPage("", 10, 0);
    ASSERT_EQ(listed.Products.size(), 1u);
    EXPECT_EQ(listed.Products[0].UpdatedAt, clock) << c.clock;
    EXPECT_EQ(saved->UpdatedAt, clock) << c.clock;
  }
}

TEST_F(StoreTest, BackupReplacesExistingFile) {
  put("789", "Arroz");
  fs::path target = dir / "backup" / "copy.db";
  fs::create_directories(target.parent_path());
  std::ofstream(target) << "an older copy";
  ASSERT_TRUE(store->Backup(target));
  // The copy's temporary name beside the target must be gone once Backup has succeeded.
  EXPECT_FALSE(fs::exists(target.string() + ".tmp"));

  auto copy = catalog::sqlite::Database::open(target.string());
  ASSERT_TRUE(copy);
  // The old content was not a database, so a readable row proves it was replaced whole.
  auto q = copy->query("SELECT name FROM products");
  ASSERT_TRUE(q && q->next());
  EXPECT_EQ(q->text(0), "Arroz");
}

TEST_F(StoreTest, BackupCreatesMissingFolder) {
  fs::path target = dir / "one" / "two" / "copy.db";
  ASSERT_TRUE(store->Backup(target));
  EXPECT_TRUE(fs::is_regular_file(target));
  EXPECT_TRUE(platform_test::othersCannotOpen(dir / "one"));
}

TEST_F(StoreTest, ClosedStoreReportsErrors) {
  ASSERT_TRUE(store->Close());
  EXPECT_FALSE(store->PutSetting("k", "v"));
  // Setting has no way to return an error, so a closed store looks like a missing key here.
  EXPECT_EQ(store->Setting("k"), std::nullopt);
  EXPECT_FALSE(store->Lookup("789"));
}

// Checkpoints run beside the writers: the database file takes in what the WAL holds while the store is
// still open, and the WAL is folded in completely at Close.
TEST_F(StoreTest, WalReachesDatabaseFileWhileOpen) {
  catalog::PackedProducts products;
  for (int i = 0; i < 40000; ++i) products.add(product("789" + std::to_string(1000000 + i), "Produto " + std::to_string(i)));
  ASSERT_TRUE(store->Import(products));
  const auto before = fs::file_size(dbPath());

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The checkpoint runs on its own time, so poll for growth of 1,000,000 bytes instead of sleeping
  // a fixed time. The deadline only ends the wait; the check after the loop decides.
  while (fs::file_size(dbPath()) < before + 1000000 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(fs::file_size(dbPath()), before + 1000000);
  // Barcodes run from 7891000000 to 7891039999, so this one is the product with i = 123.
  EXPECT_TRUE(store->Lookup("7891000123"));

  ASSERT_TRUE(store->Close());
  // SQLite removes the WAL when the last connection closes cleanly, so a file left here would mean
  // a connection still open or an unfinished checkpoint.
  EXPECT_FALSE(fs::exists(dir / "tessalvine.db-wal"));
  reopen();
  EXPECT_EQ(store->Count(), 40000);
}

}  // namespace
}  // namespace catalog_test
