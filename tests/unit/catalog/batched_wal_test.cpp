// The WAL's frames written together: what a connection commits is in the files for other connections and
// for a copy taken at that moment, and a rolled-back transaction's frames never land over another
// writer's. A tiny page cache makes every transaction here spill frames before it ends.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalog/batched_wal.h"
#include "util/random.h"

namespace catalog_test {
namespace {

namespace fs = std::filesystem;

class BatchedWalTest : public ::testing::Test {
protected:
  BatchedWalTest() : dir(fs::temp_directory_path() / ("vantelora-wal-" + util::randomHex(8).value())) {
    fs::create_directories(dir / "copy");
  }
  ~BatchedWalTest() override {
    for (sqlite3* db : opened) sqlite3_close(db);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // A connection through the batching VFS, or through SQLite's own.
  sqlite3* open(const fs::path& path, bool batched) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                              batched ? catalog::sqlite::batchedWalVfs() : nullptr),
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

  fs::path database() const { return dir / "test.db"; }

  fs::path dir;
  std::vector<sqlite3*> opened;
};

TEST_F(BatchedWalTest, CommittedFramesAreInTheFileForOthersAndForACopy) {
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

TEST_F(BatchedWalTest, ARolledBackTransactionLeavesNothingOverTheNextWriters) {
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

}  // namespace
}  // namespace catalog_test
