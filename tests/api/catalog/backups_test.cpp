// The backup copies in the panel: list, download, and restore while terminals keep looking prices up.
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "api/api_fixture.h"
#include "catalog/sqlite.h"

namespace api_test {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr char copyName[] = "tessalvine-2025-03-05.db";

class BackupsTest : public ApiTest {
protected:
  void SetUp() override {
    httpapi::Config config;
    config.BackupDirectory = folder().string();
    start(config);
    // The copy holds the price 1.00; the live catalogue then moves to 2.00 and gains a product.
    put("789", 1.0);
    ASSERT_TRUE(store->Backup(folder() / copyName));
    put("789", 2.0);
    put("only-live", 3.0);
  }
  fs::path folder() const { return dir / "backup"; }
  void put(const std::string& barcode, double price) {
    ASSERT_TRUE(store->Upsert(catalog::Product{barcode, "Produto " + barcode, price, "un", {}}));
  }
  double livePrice() { return parsed(get("/api/v1/price?barcode=789")).at("price").to_number<double>(); }
  std::vector<fs::path> safetyCopies() {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder())) {
      if (entry.path().filename().string().starts_with("tessalvine-before-restore-")) found.push_back(entry.path());
    }
    return found;
  }
};

TEST_F(BackupsTest, ListsAndDownloadsOnlyTheFolderCopies) {
  std::ofstream(folder() / "notes.txt") << "not a copy";
  auto listed = parsed(get("/api/backups")).as_array();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].at("name").as_string(), copyName);
  EXPECT_EQ(listed[0].at("size").as_int64(), static_cast<int64_t>(fs::file_size(folder() / copyName)));
  EXPECT_TRUE(std::string(listed[0].at("date").as_string()).starts_with("2025-03-05T00:00:00"));

  Reply download = get(std::string("/api/backups/") + copyName);
  EXPECT_EQ(download.status, 200);
  EXPECT_EQ(download.body.size(), fs::file_size(folder() / copyName));
  EXPECT_TRUE(download.header("Content-Disposition").find(copyName) != std::string::npos);
  // Only names of the listing: no other file, no path (which the router may also redirect).
  for (const char* name : {"notes.txt", "..%2Ftessalvine.db", "..%5Ctessalvine.db", "tessalvine-2025-03-06.db"}) {
    Reply refused = get(std::string("/api/backups/") + name);
    EXPECT_TRUE(refused.status == 404 || refused.status == 301) << name << " " << refused.status;
    EXPECT_NE(call("POST", std::string("/api/backups/") + name + "/restore").status, 200) << name;
  }
  EXPECT_TRUE(safetyCopies().empty());
}

// Terminals keep asking during the restore: each answer is the live price or the restored one, and no
// terminal goes without an answer for longer than two seconds.
TEST_F(BackupsTest, RestoreWhileSixteenTerminalsLookUp) {
  catalog::PackedProducts bulk;
  for (int i = 0; i < 20000; ++i) bulk.add("bulk" + std::to_string(i), "Produto em massa", 1.5, "un");
  ASSERT_TRUE(store->Import(bulk));
  std::atomic<bool> done{false};
  std::atomic<int> wrongAnswers{0}, answered{0};
  std::atomic<int64_t> longestGapMs{0};
  std::vector<std::thread> terminals;
  for (int t = 0; t < 16; ++t) {
    terminals.emplace_back([&] {
      auto lastGood = SteadyClock::now();
      while (!done) {
        Reply reply = get("/api/v1/price?barcode=789");
        auto now = SteadyClock::now();
        if (reply.status == 200) {
          double price = parsed(reply).at("price").to_number<double>();
          if (price != 1.0 && price != 2.0) ++wrongAnswers;
          ++answered;
          auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastGood).count();
          if (gap > longestGapMs) longestGapMs = gap;
          lastGood = now;
        } else if (reply.status != 503) {
          ++wrongAnswers;
        }
      }
    });
  }
  while (answered < 50) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  Reply restored = call("POST", std::string("/api/backups/") + copyName + "/restore");
  const int beforeEnd = answered;
  while (answered < beforeEnd + 50) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  done = true;
  for (auto& t : terminals) t.join();

  ASSERT_EQ(restored.status, 200) << restored.body;
  EXPECT_EQ(wrongAnswers, 0);
  EXPECT_LE(longestGapMs, 2000);
  EXPECT_EQ(livePrice(), 1.0);
  // The product list is the restored one, not the one held in memory before.
  EXPECT_EQ(parsed(get("/api/products?q=only-live")).at("total").as_int64(), 0);
  EXPECT_EQ(parsed(get("/api/products?q=bulk")).at("total").as_int64(), 0);
  EXPECT_EQ(store->Count(), 1);

  // The database as it was is kept beside the copies, under the name the answer gives.
  auto safety = safetyCopies();
  ASSERT_EQ(safety.size(), 1u);
  EXPECT_EQ(parsed(restored).at("safety_copy").as_string(), safety[0].filename().string());
  auto kept = catalog::sqlite::Database::open(safety[0].string());
  ASSERT_TRUE(kept);
  auto row = kept->query("SELECT price FROM products WHERE barcode = '789'");
  ASSERT_TRUE(row && row->next());
  EXPECT_EQ(row->real(0), 2.0);
}

// The live database is in WAL mode, which takes no copy of another page size as it is.
TEST_F(BackupsTest, RestoresACopyOfAnotherPageSize) {
  {
    auto copy = catalog::sqlite::Database::open((folder() / copyName).string());
    ASSERT_TRUE(copy);
    ASSERT_TRUE(copy->execScript("PRAGMA page_size = 1024; VACUUM"));
  }
  Reply restored = call("POST", std::string("/api/backups/") + copyName + "/restore");
  ASSERT_EQ(restored.status, 200) << restored.body;
  EXPECT_EQ(livePrice(), 1.0);
  put("after", 4.0);  // the restored database takes writes
  EXPECT_EQ(store->Count(), 2);
}

// Refused before anything is touched: no safety copy, the live catalogue as it was.
TEST_F(BackupsTest, RefusesDamagedCopiesAndOtherDatabases) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* message;
  } cases[] = {
      {"tessalvine-junk.db", [](const fs::path& p) { std::ofstream(p) << std::string(8192, 'x'); },
       "a copia escolhida esta danificada (falhou na verificacao de integridade); nada foi alterado"},
      {"tessalvine-damaged.db",
       [this](const fs::path& p) {
         fs::copy_file(folder() / copyName, p);
         std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(static_cast<std::streamoff>(fs::file_size(p) / 2));
         f << std::string(4096, '\x5a');  // the middle pages overwritten
       },
       "a copia escolhida esta danificada (falhou na verificacao de integridade); nada foi alterado"},
      {"tessalvine-other.db",
       [](const fs::path& p) {
         auto other = catalog::sqlite::Database::open(p.string());
         ASSERT_TRUE(other && other->execScript("CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('x')"));
       },
       "o arquivo escolhido nao e uma copia do catalogo; nada foi alterado"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make(folder() / c.name);
    Reply refused = call("POST", std::string("/api/backups/") + c.name + "/restore");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(errorOf(refused), c.message);
    EXPECT_TRUE(safetyCopies().empty());
    EXPECT_EQ(livePrice(), 2.0);
  }
}

}  // namespace
}  // namespace api_test
