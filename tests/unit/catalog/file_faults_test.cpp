// The store's transactions against failing files. SQLite's own file layer is wrapped so that the n-th
// write, sync or read of a short transaction fails, for every n until the transaction has no n-th. After
// each, the files are copied as a crash would leave them (the shared-memory index left behind) and opened
// with SQLite's own layer: a transaction the store reported as failed must not be there, one it reported
// as done must be, and the database must be whole. The store must also go on working.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store_fixture.h"

namespace catalog_test {
namespace {

enum class FileOp { write, sync, read };

// The VFS that fails. Every file it opens is SQLite's own, after a wrapper in the same allocation.
class FaultyFiles {
public:
  // Becomes the default VFS, so the store's connections open through it; SQLite's own is the default
  // again once this ends.
  FaultyFiles() : base_(sqlite3_vfs_find(nullptr)) {
    self_ = this;
    vfs_ = *base_;
    vfs_.iVersion = 2;
    vfs_.szOsFile = static_cast<int>(wrapperBytes) + base_->szOsFile;
    vfs_.zName = "faulty-files";
    vfs_.pNext = nullptr;
    vfs_.xOpen = open;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~FaultyFiles() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(base_, 1);
    self_ = nullptr;
  }
  FaultyFiles(const FaultyFiles&) = delete;
  FaultyFiles& operator=(const FaultyFiles&) = delete;

  const char* baseName() const { return base_->zName; }

  // From now on, the n-th op (counted from 1) fails once.
  void failAt(FileOp op, int n) {
    failing_ = op;
    countdown_ = n;
    fired_ = false;
  }
  // Stops counting; true when the op failed meanwhile.
  bool disarm() {
    countdown_ = 0;
    return fired_;
  }

private:
  struct Wrapper {
    sqlite3_file file;
    sqlite3_file* real;
  };
  static constexpr size_t wrapperBytes = (sizeof(Wrapper) + 15) / 16 * 16;

  static sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<Wrapper*>(f)->real; }

  static bool fails(FileOp op) {
    FaultyFiles* self = self_;
    if (self == nullptr || self->countdown_ == 0 || self->failing_ != op) return false;
    if (--self->countdown_ > 0) return false;
    self->fired_ = true;
    return true;
  }

  static int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    file->pMethods = nullptr;
    auto* inner = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + wrapperBytes);
    int rc = self_->base_->xOpen(self_->base_, name, inner, flags, outFlags);
    if (rc != SQLITE_OK) {
      if (inner->pMethods != nullptr) inner->pMethods->xClose(inner);
      return rc;
    }
    auto* wrapper = reinterpret_cast<Wrapper*>(file);
    wrapper->real = inner;
    file->pMethods = &methods;
    return SQLITE_OK;
  }

  static int close(sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); }
  static int read(sqlite3_file* f, void* data, int bytes, sqlite3_int64 offset) {
    if (fails(FileOp::read)) return SQLITE_IOERR_READ;
    return real(f)->pMethods->xRead(real(f), data, bytes, offset);
  }
  static int write(sqlite3_file* f, const void* data, int bytes, sqlite3_int64 offset) {
    if (fails(FileOp::write)) return SQLITE_IOERR_WRITE;
    return real(f)->pMethods->xWrite(real(f), data, bytes, offset);
  }
  static int truncate(sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); }
  static int sync(sqlite3_file* f, int flags) {
    if (fails(FileOp::sync)) return SQLITE_IOERR_FSYNC;
    return real(f)->pMethods->xSync(real(f), flags);
  }
  static int fileSize(sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); }
  static int lock(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
  static int unlock(sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
  static int checkReservedLock(sqlite3_file* f, int* out) {
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
  }
  static int fileControl(sqlite3_file* f, int op, void* arg) {
    return real(f)->pMethods->xFileControl(real(f), op, arg);
  }
  static int sectorSize(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
  static int deviceCharacteristics(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
  static int shmMap(sqlite3_file* f, int region, int bytes, int extend, void volatile** mapped) {
    return real(f)->pMethods->xShmMap(real(f), region, bytes, extend, mapped);
  }
  static int shmLock(sqlite3_file* f, int offset, int n, int flags) {
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
  }
  static void shmBarrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
  static int shmUnmap(sqlite3_file* f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); }
  // No memory-mapped pages: every read goes through read().
  static int fetch(sqlite3_file*, sqlite3_int64, int, void** page) {
    *page = nullptr;
    return SQLITE_OK;
  }
  static int unfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; }

  static constexpr sqlite3_io_methods methods = {
      3,      close,      read,        write,  truncate,   sync,     fileSize, lock,    unlock, checkReservedLock,
      fileControl, sectorSize, deviceCharacteristics, shmMap, shmLock, shmBarrier, shmUnmap, fetch, unfetch,
  };

  static inline FaultyFiles* self_ = nullptr;
  sqlite3_vfs* base_;
  sqlite3_vfs vfs_{};
  FileOp failing_ = FileOp::write;
  int countdown_ = 0;
  bool fired_ = false;
};

class FileFaultsTest : public StoreTest {
protected:
  // The store's connections end before the faulty files do.
  ~FileFaultsTest() override {
    store.reset();
    rawDb.reset();
  }

  // The database file and its WAL as a crash at this moment leaves them, opened with SQLite's own files:
  // the first column of the first row of each query, "<none>" for no row.
  std::vector<std::string> afterCrash(const std::vector<std::string>& queries) {
    const fs::path copy = dir / "crash";
    fs::remove_all(copy);
    fs::create_directories(copy);
    for (const char* suffix : {"", "-wal"}) {
      fs::path from = fs::path(dbPath()) += suffix;
      if (fs::exists(from)) fs::copy_file(from, fs::path(copy / "tessalvine.db") += suffix);
    }
    sqlite3* db = nullptr;
    std::vector<std::string> values;
    EXPECT_EQ(sqlite3_open_v2((copy / "tessalvine.db").string().c_str(), &db, SQLITE_OPEN_READWRITE, files->baseName()),
              SQLITE_OK);
    for (const std::string& sql : queries) {
      sqlite3_stmt* stmt = nullptr;
      std::string value = "<error>";
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
        int rc = sqlite3_step(stmt);
        value = rc == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)) : "<none>";
      }
      sqlite3_finalize(stmt);
      values.push_back(value);
    }
    sqlite3_close(db);
    return values;
  }

  // What the store reported, and so what a query must find after a crash.
  struct Outcome {
    bool failed;
    std::string expected;
  };
  struct Case {
    const char* name;
    std::vector<FileOp> ops;
    std::function<Outcome(catalog::Store&)> run;
    std::string query;
  };

  // For each op and each n, on a fresh store holding one product.
  void failEachOp(const Case& c) {
    for (FileOp op : c.ops) {
      for (int n = 1;; ++n) {
        const std::string where = std::string(c.name) + ", op " + std::to_string(static_cast<int>(op)) + ", n " +
                                  std::to_string(n);
        store.reset();
        rawDb.reset();
        fs::remove_all(dir);
        fs::create_directories(dir);
        store = open(dbPath());
        ASSERT_TRUE(store) << where;
        put("789", "Arroz", 10);
        files->failAt(op, n);
        const Outcome outcome = c.run(*store);
        const bool fired = files->disarm();
        auto found = afterCrash({"PRAGMA integrity_check", "SELECT name FROM products WHERE barcode = '789'", c.query});
        EXPECT_EQ(found[0], "ok") << where;
        EXPECT_EQ(found[1], "Arroz") << where << ": a transaction committed before is lost";
        EXPECT_EQ(found[2], outcome.expected) << where << (outcome.failed ? ": reported failed" : ": reported done");
        EXPECT_TRUE(store->Lookup("789")) << where << ": the store goes on working";
        if (!fired) break;  // the transaction has no n-th op of this kind
        if (op == FileOp::write) {
          EXPECT_TRUE(outcome.failed) << where << ": a failed write reported done";
        }
      }
    }
  }

  // The history and the counter of lookups that found 789, as the store answered them.
  static Outcome answered(const std::vector<util::Result<catalog::Product>>& answers) {
    int found = 0;
    bool failed = false;
    for (const auto& answer : answers) {
      if (answer) ++found;
      if (!answer && !answer.error().is(catalog::ErrNotFound)) failed = true;
    }
    return {failed, std::to_string(found) + "/" + (found > 0 ? std::to_string(found) : "")};
  }
  static constexpr const char* lookupsRecorded =
      "SELECT count(*) || '/' || coalesce((SELECT value FROM settings WHERE key = 'lookup_total'), '')"
      " FROM lookup_history";

  std::unique_ptr<FaultyFiles> files = std::make_unique<FaultyFiles>();
};

TEST_F(FileFaultsTest, ALookupIsRecordedExactlyWhenItIsAnswered) {
  failEachOp({"lookup", {FileOp::write, FileOp::sync, FileOp::read},
              [](catalog::Store& s) { return answered({s.Lookup("789")}); }, lookupsRecorded});
}

// The first lookup commits alone, the others together (a miss among them).
TEST_F(FileFaultsTest, ABatchOfLookupsIsRecordedExactlyWhenItIsAnswered) {
  failEachOp({"batch", {FileOp::write, FileOp::sync},
              [this](catalog::Store&) { return answered(lookUpTogether({"789", "789", "000", "789", "789"})); },
              lookupsRecorded});
}

TEST_F(FileFaultsTest, AnImportIsThereExactlyWhenItIsReportedDone) {
  std::vector<catalog::Product> products;
  for (int i = 0; i < 300; ++i) {
    products.push_back(product("p" + std::to_string(i), std::string(100, 'n') + std::to_string(i)));
  }
  const catalog::PackedProducts packed(products);
  failEachOp({"import", {FileOp::write, FileOp::sync, FileOp::read},
              [&](catalog::Store& s) {
                const bool done = static_cast<bool>(s.Import(packed));
                return Outcome{!done, done ? "301" : "1"};
              },
              "SELECT count(*) FROM products"});
}

}  // namespace
}  // namespace catalog_test
