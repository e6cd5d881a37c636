// The daily copies: one per local day, fourteen kept, failures logged, and each copy a whole database.
#include "host/backup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "host/environment.h"
#include "platform/local_time.h"
#include "support/owner_access.h"
#include "unit/catalog/store_fixture.h"
#include "util/log.h"

namespace {

namespace fs = std::filesystem;
using catalog_test::day;

class DailyBackups : public catalog_test::StoreTest {
protected:
  // The fixture's clock is noon UTC; the dates are read in UTC too, or where the process cannot switch
  // zones (Windows), in the machine's, where noon UTC falls on the same date within 11 hours of UTC.
  DailyBackups() : inUTC(platform::setLocalZone("UTC")) {
    util::setLogSink([this](std::string_view line) {
      // Without the date and time in front and the line feed at the end.
      if (line.ends_with('\n')) line.remove_suffix(1);
      std::lock_guard lock(logMu);
      logged.emplace_back(line.substr(std::min<size_t>(line.size(), 20)));
    });
  }
  ~DailyBackups() override {
    util::setLogSink(nullptr);
    if (inUTC) platform::setLocalZone("");
  }

  fs::path folder() const { return dir / "backup"; }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder())) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> log() {
    std::lock_guard lock(logMu);
    return logged;
  }

  const bool inUTC;
  std::mutex logMu;
  std::vector<std::string> logged;
};

// The database and its copies are the owner's from their first byte, and each copy carries the secret
// key beside it, the owner's too: a copy restored with its key opens its sealed passwords.
TEST_F(DailyBackups, CopiesArePrivateAndOpenTheirSecrets) {
  catalog::ImportProfile profile;
  profile.ID = "p1";
  profile.Name = "Fornecedor";
  profile.Source = "database";
  profile.Database.Password = "s3nha-secreta";
  ASSERT_TRUE(store->SaveImportProfile({}, profile));
  host::backupIfNeeded(*store, folder(), clock);

  const fs::path copy = folder() / host::backupFileName(clock);
  fs::path keyCopy = copy;
  keyCopy.replace_extension(".secret.key");
  // The journal SQLite makes beside the database is not listed: POSIX gives it the database's mode, but on
  // Windows it takes the folder's list, which the server makes owner-only and Wine does not pass on.
  for (const fs::path& file : {dbPath(), copy, keyCopy}) {
    EXPECT_TRUE(platform_test::onlyOwnerCanOpen(file)) << file;
  }

  const fs::path restored = dir / "restored";
  fs::create_directories(restored);
  fs::copy_file(copy, restored / "tessalvine.db");
  fs::copy_file(keyCopy, restored / "secret.key");
  auto reopened = open(restored / "tessalvine.db");
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->ImportProfile("p1")->Database.Password, "s3nha-secreta");
}

// A data or backup folder that every local user may enter is narrowed to its owner and group, once, and
// says so; one made by us is left as it is.
TEST_F(DailyBackups, FoldersOpenToOthersAreNarrowed) {
  const fs::path open = dir / "aberta";
  fs::create_directories(open);
  fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  if (platform_test::othersCannotOpen(open)) platform_test::openToOthers(open);  // Windows: an entry for Everyone
  ASSERT_FALSE(platform_test::othersCannotOpen(open));
  host::narrowFolder(open);
  EXPECT_TRUE(platform_test::othersCannotOpen(open));
  host::narrowFolder(open);
  host::narrowFolder(dir / "missing");
  EXPECT_EQ(log(), (std::vector<std::string>{"a pasta " + open.string() +
                                             " estava aberta a outros usuarios; agora so o dono e seu grupo a abrem"}));
}

TEST(BackupFileName, LocalDate) {
  if (!platform::setLocalZone("America/Sao_Paulo")) {
    GTEST_SKIP() << "this system cannot switch the process's time zone (Windows keeps the machine's)";
  }
  // 02:30 UTC on 5 March is still 4 March in Sao Paulo (UTC-3).
  EXPECT_EQ(host::backupFileName(util::parseTime("2025-03-05T02:30:00Z")), "tessalvine-2025-03-04.db");
  EXPECT_EQ(host::backupFileName(util::parseTime("2025-03-05T03:00:00Z")), "tessalvine-2025-03-05.db");
  platform::setLocalZone("");
}

// The first check writes today's copy, a whole database with the same products; a second check on the
// same day writes nothing.
TEST_F(DailyBackups, OneCopyPerDay) {
  put("789", "Arroz", 10.5);
  put("790", "Feijão", 8);
  host::backupIfNeeded(*store, folder(), clock);
  fs::path copy = folder() / host::backupFileName(clock);
  ASSERT_TRUE(fs::is_regular_file(copy));
  EXPECT_EQ(log(), std::vector<std::string>{"backup gravado em " + copy.string()});

  auto opened = catalog::sqlite::Database::open(copy.string());
  ASSERT_TRUE(opened);
  auto check = opened->query("PRAGMA integrity_check");
  ASSERT_TRUE(check && check->next());
  EXPECT_EQ(check->text(0), "ok");
  auto rows = opened->query("SELECT group_concat(barcode || '=' || name || '=' || price, ';') FROM products ORDER BY barcode");
  ASSERT_TRUE(rows && rows->next());
  EXPECT_EQ(rows->text(0), "789=Arroz=10.5;790=Feijão=8.0");

  put("791", "Café");
  advance(11 * 60 * 60);  // 23:00 the same day
  host::backupIfNeeded(*store, folder(), clock);
  EXPECT_EQ(names(), std::vector<std::string>{copy.filename().string()});
  EXPECT_EQ(log().size(), 1u) << "a restart on the same day writes nothing";
}

// Fourteen dated copies and a manual one: today's copy pushes out the oldest dated one; the manual copy
// sorts after every date and stays; other names are not copies.
TEST_F(DailyBackups, KeepsFourteen) {
  fs::create_directories(folder());
  std::vector<std::string> dated;
  for (int i = 14; i >= 1; --i) dated.push_back(host::backupFileName(clock.addSeconds(-i * day)));
  for (const auto& name : dated) std::ofstream(folder() / name) << "old";
  for (const char* other : {"tessalvine-manual.db", "notes.txt", "tessalvine-2020-01-01.db.tmp"}) {
    std::ofstream(folder() / other) << "x";
  }
  host::backupIfNeeded(*store, folder(), clock);

  std::vector<std::string> expected(dated.begin() + 2, dated.end());
  expected.push_back(host::backupFileName(clock));
  expected.push_back("notes.txt");
  expected.push_back("tessalvine-2020-01-01.db.tmp");
  expected.push_back("tessalvine-manual.db");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names(), expected);
}

TEST_F(DailyBackups, FailureIsLoggedAndRetried) {
  std::ofstream(dir / "blocker") << "x";
  host::backupIfNeeded(*store, dir / "blocker" / "backup", clock);
  ASSERT_EQ(log().size(), 1u);
  EXPECT_TRUE(log()[0].starts_with("backup do banco falhou: ")) << log()[0];

  fs::remove(dir / "blocker");
  host::backupIfNeeded(*store, dir / "blocker" / "backup", clock);
  EXPECT_TRUE(fs::is_regular_file(dir / "blocker" / "backup" / host::backupFileName(clock)));
}

// Stopping the server never waits for a copy: a stop ends it with nothing left behind, and the next
// check makes it.
TEST_F(DailyBackups, StopEndsCopyWithNothingWritten) {
  // Enough rows that the copy is still running when it first looks at the stop.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) INSERT INTO products"
       " SELECT printf('789%010d', i), 'Produto ' || i, 1.5, 'un', '2025-01-01T00:00:00Z' FROM n");
  std::stop_source stop;
  stop.request_stop();
  host::backupIfNeeded(*store, folder(), clock, stop.get_token());
  ASSERT_EQ(log().size(), 1u);
  EXPECT_TRUE(log()[0].starts_with("backup do banco falhou: ")) << log()[0];
  EXPECT_EQ(names(), std::vector<std::string>{});

  host::backupIfNeeded(*store, folder(), clock);
  EXPECT_EQ(names(), std::vector<std::string>{host::backupFileName(clock)});
}

// The task checks at once and ends when asked to stop, without waiting out its hour.
TEST_F(DailyBackups, TaskRunsAtStartAndStops) {
  std::stop_source stop;
  std::thread task([&] { host::runDailyBackups(*store, folder(), stop.get_token(), [this] { return clock; }); });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (log().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stop.request_stop();
  task.join();
  EXPECT_EQ(log(), std::vector<std::string>{"backup gravado em " + (folder() / host::backupFileName(clock)).string()});
}

// The copy is a snapshot read beside the store's own connection: a transaction left open by another
// writer neither blocks it nor shows up in it.
TEST_F(DailyBackups, CopyReadsCommittedSnapshot) {
  put("789", "Arroz");
  exec("BEGIN IMMEDIATE; INSERT INTO products VALUES ('uncommitted', 'x', 1, 'un', '2025-01-01T00:00:00Z')");
  fs::path copy = dir / "copy.db";
  ASSERT_TRUE(store->Backup(copy));
  exec("ROLLBACK");
  auto opened = catalog::sqlite::Database::open(copy.string());
  auto rows = opened->query("SELECT group_concat(barcode) FROM products");
  ASSERT_TRUE(rows && rows->next());
  EXPECT_EQ(rows->text(0), "789");
}

}  // namespace
