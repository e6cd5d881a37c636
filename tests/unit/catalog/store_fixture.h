#pragma once
// A store in a fresh temporary folder, with a clock the test moves, and a second connection on the same
// file for arranging and inspecting rows behind the store's back.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "catalog/sqlite.h"
#include "catalog/store.h"
#include "util/random.h"
#include "util/time.h"

namespace catalog_test {

namespace fs = std::filesystem;

inline constexpr int64_t day = 24 * 60 * 60;

class StoreTest : public ::testing::Test {
protected:
  StoreTest() : dir(fs::temp_directory_path() / ("vantelora-catalog-" + util::randomHex(8).value())) {
    fs::create_directories(dir);
  }
  ~StoreTest() override {
    store.reset();
    rawDb.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  void SetUp() override { store = open(dbPath()); }

  fs::path dbPath() const { return dir / "tessalvine.db"; }

  std::unique_ptr<catalog::Store> open(const fs::path& path,
                                       std::chrono::milliseconds busyTimeout = catalog::Store::defaultBusyTimeout) {
    auto opened = catalog::Store::Open(path, [this] { return clock; }, busyTimeout);
    if (!opened) {
      ADD_FAILURE() << "open " << path << ": " << opened.error().text();
      return nullptr;
    }
    return std::move(*opened);
  }

  void reopen() {
    store.reset();
    store = open(dbPath());
  }

  void advance(int64_t seconds) { clock = clock.addSeconds(seconds); }
  std::string at(int64_t secondsFromNow) const { return util::formatTime(clock.addSeconds(secondsFromNow)); }

  // A second connection, for what the store's own operations cannot arrange.
  catalog::sqlite::Database& raw() {
    if (!rawDb) {
      rawDb = std::make_unique<catalog::sqlite::Database>(std::move(catalog::sqlite::Database::open(dbPath().string()).value()));
      exec("PRAGMA busy_timeout = 5000");
    }
    return *rawDb;
  }
  void exec(const std::string& sql) {
    auto done = raw().execScript(sql.c_str());
    ASSERT_TRUE(done) << sql << ": " << done.error().text();
  }
  // The first column of the first row as text, or "<none>".
  std::string scalar(const std::string& sql) {
    auto q = raw().query(sql);
    if (!q) return "<error: " + q.error().text() + ">";
    if (!q->next()) return "<none>";
    return std::string(q->text(0));
  }

  catalog::Product product(std::string barcode, std::string name, double price = 1.5, std::string unit = "un") {
    return catalog::Product{std::move(barcode), std::move(name), price, std::move(unit), {}};
  }
  void put(std::string barcode, std::string name, double price = 1.5) {
    auto saved = store->Upsert(product(std::move(barcode), std::move(name), price));
    ASSERT_TRUE(saved) << saved.error().text();
  }

  // Lookups made to share a transaction: this test's connection holds the write lock while the first
  // lookup waits for it, and the others, started in order, join the batch that forms meanwhile; the
  // lock goes once they all wait. (Were one late, it would go in a batch of its own.)
  std::vector<util::Result<catalog::Product>> lookUpTogether(const std::vector<std::string>& barcodes) {
    std::vector<util::Result<catalog::Product>> answers(barcodes.size(), util::Error("not looked up"));
    exec("BEGIN IMMEDIATE");
    std::vector<std::thread> lookups;
    for (size_t i = 0; i < barcodes.size(); ++i) {
      lookups.emplace_back([&, i] { answers[i] = store->Lookup(barcodes[i]); });
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    exec("ROLLBACK");
    for (auto& lookup : lookups) lookup.join();
    return answers;
  }

  fs::path dir;
  util::Time clock = util::parseTime("2025-03-01T12:00:00Z");
  std::unique_ptr<catalog::Store> store;
  std::unique_ptr<catalog::sqlite::Database> rawDb;
};

}  // namespace catalog_test
