#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "store_fixture.h"

namespace catalog_test {
namespace {

TEST_F(StoreTest, LookupRecordsSnapshotAndCounts) {
  put("789", "Arroz", 10);
  EXPECT_EQ(store->Setting("lookup_total"), std::nullopt);
  auto found = store->Lookup("789");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Name, "Arroz");
  EXPECT_EQ(store->Setting("lookup_total"), std::optional<std::string>("1"));

  put("789", "Arroz tipo 1", 11);
  advance(5);
  ASSERT_TRUE(store->Lookup("789"));
  EXPECT_EQ(store->LookupTotal(), 2);

  auto history = store->History(0);
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].Name, "Arroz tipo 1");
  EXPECT_EQ(history[0].Price, 11);
  EXPECT_EQ(history[0].Viewed, clock);
  EXPECT_EQ(history[1].Name, "Arroz");
  EXPECT_EQ(history[1].Price, 10);
  EXPECT_EQ(history[1].Unit, "un");
}

TEST_F(StoreTest, LookupMatchesExactly) {
  put("ABC", "Arroz");
  for (const char* other : {"abc", " ABC", "AB"}) {
    EXPECT_TRUE(store->Lookup(other).error().is(catalog::ErrNotFound)) << other;
  }
  EXPECT_EQ(store->LookupTotal(), 0);
}

// Another program holding the write lock (a database tool left open) keeps a lookup from being recorded:
// a miss is still told as one, a found price is not told unrecorded. The store waits for no lock here, so
// the lock held decides at once instead of the end of a wait.
TEST_F(StoreTest, LookupWhileAnotherProgramWrites) {
  put("789", "Arroz");
  store.reset();
  store = open(dbPath(), std::chrono::milliseconds(0));
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(dbPath().string().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  auto missed = store->Lookup("000");
  auto found = store->Lookup("789");
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  ASSERT_FALSE(missed);
  EXPECT_TRUE(missed.error().is(catalog::ErrNotFound)) << missed.error().text();
  ASSERT_FALSE(found);
  EXPECT_FALSE(found.error().is(catalog::ErrNotFound));
  EXPECT_EQ(store->LookupTotal(), 0);
}

TEST_F(StoreTest, LookupTotalReadsNonNumbersAsZero) {
  put("789", "Arroz");
  ASSERT_TRUE(store->PutSetting("lookup_total", "many"));
  EXPECT_EQ(store->LookupTotal(), 0);
  ASSERT_TRUE(store->Lookup("789"));
  EXPECT_EQ(store->LookupTotal(), 1);
  ASSERT_TRUE(store->PutSetting("lookup_total", "9000000000"));
  ASSERT_TRUE(store->Lookup("789"));
  EXPECT_EQ(store->LookupTotal(), 9000000001);
}

// Without the lookup recorded, the price is not told.
TEST_F(StoreTest, FailedRecordingGivesErrorAndNoProduct) {
  put("789", "Arroz");
  exec("CREATE TRIGGER refuse_history BEFORE INSERT ON lookup_history BEGIN SELECT RAISE(ABORT, 'disk gone'); END");
  auto found = store->Lookup("789");
  ASSERT_FALSE(found);
  EXPECT_FALSE(found.error().is(catalog::ErrNotFound));
  EXPECT_EQ(store->LookupTotal(), 0);
  exec("DROP TRIGGER refuse_history");
  EXPECT_TRUE(store->Lookup("789"));
}

TEST_F(StoreTest, FailedMissRecordingStillNotFound) {
  exec("CREATE TRIGGER refuse_miss BEFORE INSERT ON missed_lookups BEGIN SELECT RAISE(ABORT, 'disk gone'); END");
  EXPECT_TRUE(store->Lookup("404").error().is(catalog::ErrNotFound));
  EXPECT_EQ(store->MissedCount(), 0);
}

TEST_F(StoreTest, MissesCountAttemptsAndTimes) {
  util::Time first = clock;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(store->Lookup("404").error().is(catalog::ErrNotFound));
    advance(60);
  }
  auto missed = store->MissedLookups(0);
  ASSERT_EQ(missed.size(), 1u);
  EXPECT_EQ(missed[0].Barcode, "404");
  EXPECT_EQ(missed[0].Attempts, 3);
  EXPECT_EQ(missed[0].FirstSeen, first);
  EXPECT_EQ(missed[0].LastSeen, first.addSeconds(120));
  EXPECT_EQ(store->LookupTotal(), 0);

  put("404", "Agora existe");
  EXPECT_EQ(store->MissedCount(), 0);
  EXPECT_TRUE(store->Lookup("404"));

  ASSERT_TRUE(store->Delete("404"));
  ASSERT_FALSE(store->Lookup("404"));
  EXPECT_EQ(store->MissedLookups(0).at(0).Attempts, 1);  // a miss after removal starts again
}

TEST_F(StoreTest, MissesKeepTheMostRecent500) {
  exec("BEGIN");
  for (int i = 0; i < catalog::maxMissedEntries; ++i) {
    std::string seen = at(-1000 + i);
    exec("INSERT INTO missed_lookups VALUES ('m" + std::to_string(i) + "', 1, '" + seen + "', '" + seen + "')");
  }
  exec("COMMIT");
  EXPECT_FALSE(store->Lookup("newest"));
  EXPECT_EQ(store->MissedCount(), catalog::maxMissedEntries);
  auto missed = store->MissedLookups(0);
  ASSERT_EQ(missed.size(), 500u);
  EXPECT_EQ(missed.front().Barcode, "newest");
  EXPECT_EQ(missed.back().Barcode, "m1");  // m0 had the oldest last_seen
}

TEST_F(StoreTest, MissedLookupsOrderAndLimits) {
  exec("BEGIN");
  for (int i = 0; i <= catalog::maxMissedEntries; ++i) {  // one more than the cap, behind the store's back
    exec("INSERT INTO missed_lookups VALUES ('m" + std::to_string(i) + "', 1, '" + at(0) + "', '" + at(0) + "')");
  }
  exec("COMMIT");
  EXPECT_EQ(store->MissedLookups(0).size(), 500u);
  EXPECT_EQ(store->MissedLookups(-1).size(), 500u);
  auto two = store->MissedLookups(2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].Barcode, "m500");  // equal times: inserted later first
  EXPECT_EQ(two[1].Barcode, "m499");
}

TEST_F(StoreTest, DismissMissed) {
  ASSERT_FALSE(store->Lookup("404"));
  ASSERT_TRUE(store->DismissMissed("404"));
  EXPECT_EQ(store->MissedCount(), 0);
  EXPECT_TRUE(store->DismissMissed("404").error().is(catalog::ErrNotFound));
}

TEST_F(StoreTest, HistoryLimits) {
  put("789", "Arroz");
  exec("BEGIN");
  for (int i = 0; i < catalog::defaultHistoryLimit; ++i) {
    exec("INSERT INTO lookup_history (barcode, name, price, unit, viewed_at) VALUES ('h', 'n', 1, 'un', '" +
         at(-10) + "')");
  }
  exec("COMMIT");
  ASSERT_TRUE(store->Lookup("789"));
  auto all = store->History(0);
  ASSERT_EQ(all.size(), 1000u);
  EXPECT_EQ(all.front().Barcode, "789");  // newest by insertion
  EXPECT_EQ(store->History(3).size(), 3u);
  EXPECT_EQ(store->History(-5).size(), 1000u);
}

TEST_F(StoreTest, LookupPrunesOldRows) {
  put("789", "Arroz");
  exec("INSERT INTO lookup_history (barcode, name, price, unit, viewed_at) VALUES ('old', 'n', 1, 'un', '" +
       at(-91 * day) + "')");
  exec("INSERT INTO missed_lookups VALUES ('old', 1, '" + at(-91 * day) + "', '" + at(-91 * day) + "')");
  ASSERT_TRUE(store->Lookup("789"));
  EXPECT_EQ(store->History(0).size(), 1u);
  EXPECT_EQ(store->MissedCount(), 0);
  EXPECT_EQ(store->LookupTotal(), 1);  // pruning does not lower the counter
}

TEST_F(StoreTest, TopProductsOrderAndLatestSnapshot) {
  for (const char* b : {"A", "B", "C", "D", "E"}) put(b, std::string("old ") + b);
  util::Time since = clock;
  auto look = [&](const char* barcode) {
    ASSERT_TRUE(store->Lookup(barcode));
    advance(1);
  };
  advance(-10);
  look("D");  // before the window
  advance(10);
  look("A");
  look("B");
  look("C");
  look("C");
  look("A");
  put("B", "new B", 9.5);
  look("B");  // B ties A on count with a later lookup, under its new name
  look("E");
  put("F", "F");
  put("G", "G");
  look("G");
  advance(-1);
  look("F");  // E, F and G: one lookup each; F and G at the same time

  auto top = store->TopProducts(since, 10);
  std::vector<std::string> order;
  for (const auto& t : top) order.push_back(t.Barcode + ":" + std::to_string(t.Lookups));
  EXPECT_EQ(order, (std::vector<std::string>{"B:2", "A:2", "C:2", "F:1", "G:1", "E:1"}));
  EXPECT_EQ(top[0].Name, "new B");
  EXPECT_EQ(top[0].Price, 9.5);
  EXPECT_EQ(store->TopProducts(since, 2).size(), 2u);
}

TEST_F(StoreTest, ConcurrentLookupsCountedOneByOne) {
  put("789", "Arroz");
  constexpr int threads = 8;
  constexpr int each = 50;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < each; ++i) {
        EXPECT_TRUE(store->Lookup("789"));
        EXPECT_FALSE(store->Lookup("404"));
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(store->LookupTotal(), threads * each);
  EXPECT_EQ(store->History(-1).size(), static_cast<size_t>(threads * each));
  EXPECT_EQ(store->MissedLookups(0).at(0).Attempts, threads * each);
}

// Lookups that come together share a transaction (lookUpTogether); each keeps the effects and the answer
// it would have alone.
class LookupBatchTest : public StoreTest {
protected:
  using Answer = util::Result<catalog::Product>;

  // "found <name>", "missed" or "error".
  static std::string describe(const Answer& answer) {
    if (answer) return "found " + answer->Name;
    return answer.error().is(catalog::ErrNotFound) ? "missed" : "error";
  }

  // What the lookups left: the counter, the history in order, each missed barcode with its attempts.
  std::string effects() {
    std::string out = "total " + std::to_string(store->LookupTotal()) + "; history";
    auto history = store->History(-1);
    std::reverse(history.begin(), history.end());
    for (const auto& h : history) out += " " + h.Barcode + "/" + h.Name;
    out += "; missed";
    std::map<std::string, int64_t> missed;
    for (const auto& m : store->MissedLookups(0)) missed[m.Barcode] = m.Attempts;
    for (const auto& [barcode, attempts] : missed) out += " " + barcode + "x" + std::to_string(attempts);
    return out;
  }

  // Products, and two barcodes whose recording fails: a found one (its answer is an error) and a missed
  // one (still told as missed).
  void arrange() {
    put("A", "Arroz");
    put("B", "Feijao");
    put("bad", "Sem registro");
    // Its history row is written, then counting it fails: the row must go with it.
    exec("CREATE TRIGGER refuse_count BEFORE UPDATE ON settings WHEN NEW.key = 'lookup_total'"
         " AND (SELECT barcode FROM lookup_history ORDER BY id DESC LIMIT 1) = 'bad'"
         " BEGIN SELECT RAISE(ABORT, 'disk gone'); END");
    exec("CREATE TRIGGER refuse_miss BEFORE INSERT ON missed_lookups WHEN NEW.barcode = 'bad-miss'"
         " BEGIN SELECT RAISE(ABORT, 'disk gone'); END");
  }
};

TEST_F(LookupBatchTest, ABatchKeepsEachLookupsEffects) {
  const std::vector<std::string> barcodes = {"lead", "A", "B",   "A",        "none", "bad",
                                             "none", "B", "bad-miss", "other", "A"};
  arrange();
  std::vector<std::string> alone;
  for (const auto& barcode : barcodes) alone.push_back(describe(store->Lookup(barcode)));
  const std::string aloneEffects = effects();

  store.reset();
  rawDb.reset();
  fs::remove_all(dir);
  fs::create_directories(dir);
  store = open(dbPath());
  arrange();
  std::vector<std::string> together;
  for (const auto& answer : lookUpTogether(barcodes)) together.push_back(describe(answer));
  EXPECT_EQ(together, alone);
  EXPECT_EQ(effects(), aloneEffects);
  EXPECT_EQ(alone[5], "error");
  EXPECT_EQ(alone[8], "missed");
  EXPECT_EQ(aloneEffects, "total 5; history A/Arroz B/Feijao A/Arroz B/Feijao A/Arroz; missed leadx1 nonex2 otherx1");
}

// A failure that takes the whole transaction away (RAISE(ROLLBACK) here, a full disk or an I/O error in
// service) is no other lookup's: the batch is recorded again one lookup at a time.
TEST_F(LookupBatchTest, ALostTransactionFailsOnlyItsOwnLookup) {
  put("A", "Arroz");
  put("gone", "Perdido");
  exec("CREATE TRIGGER lose_transaction BEFORE INSERT ON lookup_history WHEN NEW.barcode = 'gone'"
       " BEGIN SELECT RAISE(ROLLBACK, 'disk gone'); END");
  auto answers = lookUpTogether({"lead", "A", "none", "gone", "A"});
  std::vector<std::string> got;
  for (const auto& answer : answers) got.push_back(describe(answer));
  EXPECT_EQ(got, (std::vector<std::string>{"missed", "found Arroz", "missed", "error", "found Arroz"}));
  EXPECT_EQ(effects(), "total 2; history A/Arroz A/Arroz; missed leadx1 nonex1");
}

}  // namespace
}  // namespace catalog_test
