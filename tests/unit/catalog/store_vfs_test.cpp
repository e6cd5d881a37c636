// The store's VFS. The WAL's frames written together: what a connection commits is in the files for other
// connections and for a copy taken at that moment, and a rolled-back transaction's frames never land over
// another writer's. Reads taken ahead: a scan never sees pages from before a change, whether another
// connection's checkpoint or the transaction's own spill wrote them. A tiny page cache makes every
// transaction here spill frames before it ends, and read its pages again from the files.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalog/store_vfs.h"
#include "util/random.h"

namespace catalog_test {
namespace {

namespace fs = std::filesystem;

class StoreVfsTest : public ::testing::Test {
protected:
  StoreVfsTest() : dir(fs::temp_directory_path() / ("vantelora-wal-" + util::randomHex(8).value())) {
    fs::create_directories(dir / "copy");
  }
  ~StoreVfsTest() override {
    for (sqlite3* db : opened) sqlite3_close(db);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // A connection through the store's VFS, or through SQLite's own.
  sqlite3* open(const fs::path& path, bool batched) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.string().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                              batched ? catalog::sqlite::storeVfs() : nullptr),
              SQLITE_OK);
    opened.push_back(db);
    exec(db, "PRAGMA busy_timeout = 5000; PRAGMA synchronous = NORMAL; PRAGMA wal_autocheckpoint = 0; PRAGMA cache_size = 10");
    return db;
  }

  static void exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << sql << ": " << message;
    sqlite3_free(message);
  }

  static std::string single(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    std::string value;
    if (sqlite3_step(stmt) == SQLITE_ROW) value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return value;
  }

  // Rows tagged tag, with text enough to fill many pages.
  static std::string insert(const std::string& tag, int rows) {
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
           ") INSERT INTO t (tag, v) SELECT '" + tag + "', hex(randomblob(120)) FROM n";
  }

  static void expectRows(sqlite3* db, const std::string& tag, int rows) {
    EXPECT_EQ(single(db, "SELECT count(*) FROM t WHERE tag = '" + tag + "'"), std::to_string(rows)) << tag;
  }

  // numbers rows of 1 to rows, two to a 1 KiB page, between 100 pages of other tables on either side: a
  // scan reads the numbers forward in whole windows, and nothing near their first page is read before them.
  static std::string numbers(int rows) {
    auto upTo = [](int n) {
      return "WITH RECURSIVE i(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM i WHERE k < " + std::to_string(n) + ")";
    };
    auto padding = [&](const std::string& table) {
      return "CREATE TABLE " + table + " (pad TEXT); " + upTo(200) + " INSERT INTO " + table +
             " SELECT hex(zeroblob(200)) FROM i; ";
    };
    return padding("head") + "CREATE TABLE numbers (n INTEGER, pad TEXT); " + upTo(rows) +
           " INSERT INTO numbers SELECT k, hex(zeroblob(200)) FROM i; " + padding("tail");
  }
  // The sum read backwards, after a scan forward: every page it asks for lies behind the last one read,
  // and any of them that the scan took ahead of it would come from what was taken then.
  static constexpr const char* sumBackwards = "SELECT sum(n) FROM (SELECT n FROM numbers ORDER BY rowid DESC LIMIT -1)";

  fs::path database() const { return dir / "test.db"; }

  fs::path dir;
  std::vector<sqlite3*> opened;
};

TEST_F(StoreVfsTest, CommittedFramesAreInTheFileForOthersAndForACopy) {
  sqlite3* writer = open(database(), true);
  exec(writer, "PRAGMA page_size = 1024; PRAGMA journal_mode = WAL; CREATE TABLE t (tag TEXT, v TEXT)");
  exec(writer, "BEGIN; " + insert("first", 3000) + "; COMMIT");

  expectRows(open(database(), false), "first", 3000);
  // Taken while the writer is still open, as a crash would leave them: the copy recovers from the WAL.
  for (const char* suffix : {"", "-wal"}) {
    fs::copy_file(database().string() + suffix, (dir / "copy" / "test.db").string() + suffix);
  }
  sqlite3* copy = open(dir / "copy" / "test.db", false);
  expectRows(copy, "first", 3000);
  EXPECT_EQ(single(copy, "PRAGMA integrity_check"), "ok");
}

TEST_F(StoreVfsTest, ARolledBackTransactionLeavesNothingOverTheNextWriters) {
  sqlite3* batched = open(database(), true);
  exec(batched, "PRAGMA page_size = 1024; PRAGMA journal_mode = WAL; CREATE TABLE t (tag TEXT, v TEXT)");
  exec(batched, insert("kept", 10));
  exec(batched, "BEGIN; " + insert("undone", 1000) + "; ROLLBACK");

  sqlite3* other = open(database(), false);
  exec(other, insert("other", 3000));
  exec(batched, insert("after", 5));

  sqlite3* reader = open(database(), false);
  expectRows(reader, "kept", 10);
  expectRows(reader, "undone", 0);
  expectRows(reader, "other", 3000);
  expectRows(reader, "after", 5);
  EXPECT_EQ(single(reader, "PRAGMA integrity_check"), "ok");
}

TEST_F(StoreVfsTest, AScanReadsWhatAnotherConnectionsCheckpointWrote) {
  sqlite3* writer = open(database(), false);
  exec(writer, "PRAGMA page_size = 1024; PRAGMA journal_mode = WAL; " + numbers(2000));
  exec(writer, "PRAGMA wal_checkpoint(TRUNCATE)");
  sqlite3* reader = open(database(), true);
  EXPECT_EQ(single(reader, "SELECT sum(n) FROM numbers"), "2001000");

  exec(writer, "UPDATE numbers SET n = n + 1");
  exec(writer, "PRAGMA wal_checkpoint(TRUNCATE)");  // the new pages are in the file now, none in the WAL
  EXPECT_EQ(single(reader, sumBackwards), "2003000");
  EXPECT_EQ(single(reader, "SELECT sum(n) FROM numbers"), "2003000");
}

TEST_F(StoreVfsTest, AScanReadsWhatItsOwnTransactionSpilledToTheFile) {
  sqlite3* db = open(database(), true);
  exec(db, "PRAGMA page_size = 1024; PRAGMA journal_mode = DELETE; " + numbers(2000));
  exec(db, "BEGIN");
  EXPECT_EQ(single(db, "SELECT sum(n) FROM numbers"), "2001000");
  exec(db, "UPDATE numbers SET n = n + 1");
  EXPECT_EQ(single(db, sumBackwards), "2003000");
  EXPECT_EQ(single(db, "SELECT sum(n) FROM numbers"), "2003000");
  exec(db, "COMMIT");
  EXPECT_EQ(single(db, "PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace catalog_test
