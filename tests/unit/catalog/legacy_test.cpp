// The one-time migration of the older JSON files when a new database is created beside them.
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "store_fixture.h"

namespace catalog_test {
namespace {

using Files = std::map<std::string, std::string>;

// The migration runs when the database is created, so a test writes its files into dir first and
// opens the store after. What was taken over is then read back partly through the store and partly
// from the tables themselves.
class LegacyTest : public StoreTest {
protected:
  void SetUp() override {}  // each test writes its older files before the store is opened

  // A file already there is replaced whole, which lets a case put its own catalog.json over one
  // written just before. The folder must exist by then: a stream that cannot open its file drops
  // the content without a word.
  void write(const Files& files) {
    for (const auto& [name, content] : files) std::ofstream(dir / name, std::ios::trunc) << content;
  }
  // The settings rows as "key=value" lines, in key order.
  std::string settings() { return scalar("SELECT group_concat(key || '=' || value, ';') FROM (SELECT * FROM settings ORDER BY key)"); }
  // SQLite turns the price into text, so a whole number such as 8 shows as 8.0. The inner SELECT
  // sets the order by barcode before the rows are joined. With no products the tests expect an
  // empty string.
  std::string products() {
    return scalar("SELECT group_concat(barcode || '|' || name || '|' || price || '|' || unit || '|' || updated_at, ';')"
                  " FROM (SELECT * FROM products ORDER BY barcode)");
  }
  // Keeps the order History gives, newest first, so that a comparison with a list checks the order
  // too.
  std::vector<std::string> history() {
    std::vector<std::string> out;
    for (const auto& l : store->History(0)) out.push_back(l.Barcode + "@" + util::formatTime(l.Viewed));
    return out;
  }
};

// Entries newest first, one minute apart from the fixture's now.
std::string entries(int n, const std::string& prefix) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    // Entry 0 is one minute before noon and each next one a minute older: entries(2, "c") gives c0
    // at 11:59 and c1 at 11:58. All stay recent enough not to be pruned.
    util::Time viewed = util::parseTime("2025-03-01T12:00:00Z").addSeconds(-60 * (i + 1));
    // The comma goes before each entry but the first, so that one entry, or none, is still valid
    // JSON.
    out += (i ? "," : "") + std::string(R"({"barcode":")") + prefix + std::to_string(i) +
           R"(","name":"n","price":1,"unit":"un","viewed_at":")" + util::formatTime(viewed) + "\"}";
  }
  return "[" + out + "]";
}

// What History gives back for entries(n, prefix).
std::vector<std::string> viewed(int n, const std::string& prefix) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    // The time is worked out just as in entries; a change to one has to be made to the other.
    out.push_back(prefix + std::to_string(i) + "@" +
                  util::formatTime(util::parseTime("2025-03-01T12:00:00Z").addSeconds(-60 * (i + 1))));
  }
  return out;
}

TEST_F(LegacyTest, FoldersTakenOver) {
  // files is what lies in the folder before the start; products, history and settings are what the
  // helpers of the same names must give after it.
  struct Case {
    std::string name;
    Files files;
    std::string products;
    std::vector<std::string> history;
    std::string settings;
  };
  // Has to equal the fixture's clock, since a product without an update time is stamped with the
  // time of the migration.
  const std::string now = "2025-03-01T12:00:00Z";
  // The total kept is the larger of the stated one and the number of entries: 120 with four
  // entries stays 120, 10 with thirty becomes 30. It comes from the same file as the history
  // taken: with one entry in the history file and no total there, the result is 1, not the
  // catalogue's 7. Times are stored in UTC, so 03:04:05.5-03:00 becomes 06:04:05.5Z.
  const Case cases[] = {
      {"no older files", {}, "", {}, ""},
      {"the key is the barcode; no update time means now; unknown members and letter case do not matter",
       {{"catalog.json",
         R"({"products": {"789": {"barcode": "123", "name": "Arroz", "price": 10.5, "unit": "kg",
              "updated_at": "2024-01-02T03:04:05.5-03:00", "stock": 3},
            "790": {"NAME": "Feijão", "Price": 8}}, "version": 2})"}},
       "789|Arroz|10.5|kg|2024-01-02T06:04:05.5Z;790|Feijão|8.0||" + now,
       {},
       ""},
      {"history newest first; a larger total wins; the old entry is pruned at once but counted",
       {{"lookup-history.json",
         R"({"total": 120, "entries": [
            {"barcode": "new", "name": "n", "price": 1, "unit": "un", "viewed_at": "2025-03-01T11:00:00Z"},
            {"barcode": "older", "name": "n", "price": 1, "unit": "un", "viewed_at": "2025-02-28T11:00:00Z"},
            {"barcode": "oldest", "name": "n", "price": 1, "unit": "un", "viewed_at": "2025-02-01T11:00:00Z"},
            {"barcode": "ancient", "name": "n", "price": 1, "unit": "un", "viewed_at": "2024-01-01T00:00:00Z"}]})"}},
       "",
       {"new@2025-03-01T11:00:00Z", "older@2025-02-28T11:00:00Z", "oldest@2025-02-01T11:00:00Z"},
       "lookup_total=120"},
      {"more entries than the total", {{"lookup-history.json", R"({"total": 10, "entries": )" + entries(30, "h") + "}"}},
       "", viewed(30, "h"), "lookup_total=30"},
      {"a total without history writes nothing",
       {{"catalog.json", R"({"lookup_total": 500, "history": []})"}}, "", {}, ""},
      {"the catalogue's history when the history file has none",
       {{"catalog.json", R"({"lookup_total": 7, "history": )" + entries(2, "c") + "}"},
        {"lookup-history.json", R"({"total": 3, "entries": []})"}},
       "",
       viewed(2, "c"),
       "lookup_total=7"},
      {"the history file wins over the catalogue's",
       {{"catalog.json", R"({"lookup_total": 7, "history": )" + entries(2, "c") + "}"},
        {"lookup-history.json", R"({"entries": )" + entries(1, "h") + "}"}},
       "",
       viewed(1, "h"),
       "lookup_total=1"},
      {"reader settings, empty ones defaulted; the administrator password as it was",
       {{"reader-settings.json", R"({"store_opening_time": "07:30", "store_closing_time": "", "illumination_led_color": "red"})"},
        {"server-config.json", R"({"admin_password": "velha-senha", "port": 8080})"}},
       "",
       {},
       "admin_password=velha-senha;reader.illumination_led_color=red;reader.price_background_color=#FFFFFF;"
       "reader.product_background_color=#FFFF00;reader.store_closing_time=22:00;reader.store_opening_time=07:30"},
      {"an empty password is not written", {{"server-config.json", R"({"admin_password": ""})"}}, "", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The store and the raw connection are let go before the folder is removed, so that neither
    // still holds the previous case's database. The open below then finds no database and migrates
    // again.
    store.reset();
    rawDb.reset();
    fs::remove_all(dir);
    fs::create_directories(dir);
    write(c.files);
    store = open(dbPath());
    ASSERT_TRUE(store);
    EXPECT_EQ(products(), c.products);
    EXPECT_EQ(history(), c.history);
    EXPECT_EQ(settings(), c.settings);
  }
}

// Profiles of both files, the second replacing the first under one id; each takes its key as id and
// keeps its database password sealed from then on.
TEST_F(LegacyTest, ImportProfilesTakenOverSealed) {
  // Profile "a" is in both files, to show which one wins and that its inner id is not used; "c" is
  // only in the catalogue and has a password to seal.
  write({{"catalog.json", R"({"import_profiles": {
            "a": {"id": "ignored", "name": "Primeiro", "source": "csv", "file_path": "/x/a.csv",
                  "mapping": {"barcode": 0, "name": 1, "price": 2, "unit": -1}},
            "c": {"name": "Só no catálogo", "source": "database",
                  "database": {"type": "postgres", "host": "db", "password": "s3nha-antiga", "query": "SELECT 1"}}}})"},
         {"import-profiles.json", R"({"profiles": {
            "a": {"name": "Segundo", "source": "xlsx", "file_path": "/x/a.xlsx", "last_imported": 4}}})"}});
  store = open(dbPath());
  ASSERT_TRUE(store);
  auto a = store->ImportProfile("a");
  ASSERT_TRUE(a);
  // Name, source and last import all come from the second file.
  EXPECT_EQ(a->Name, "Segundo");
  EXPECT_EQ(a->Source, "xlsx");
  EXPECT_EQ(a->LastImported, 4);
  auto c = store->ImportProfile("c");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->ID, "c");
  // Read through the store the password is plain again; the raw row below must not contain it.
  EXPECT_EQ(c->Database.Password, "s3nha-antiga");
  std::string data = scalar("SELECT data FROM import_profiles WHERE id = 'c'");
  EXPECT_EQ(data.find("s3nha-antiga"), std::string::npos) << data;
  EXPECT_TRUE(fs::exists(dir / "secret.key"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM import_profiles"), "2");
}

// A file that cannot be taken over fails the start and leaves no database behind, so that the next
// start, with the file corrected, migrates everything.
TEST_F(LegacyTest, FailureLeavesNoDatabaseAndTheNextStartTriesAgain) {
  // error is a piece of the message the start must give: the name of the file at fault, so that
  // whoever reads it knows which one to correct.
  struct Case {
    std::string name;
    Files files;
    std::string error;
  };
  // A valid catalogue lies beside the bad file, so there is something to migrate and the failure
  // can only come from the other file.
  const std::string good = R"({"products": {"789": {"name": "Arroz", "price": 10}}})";
  const Case cases[] = {
      {"invalid JSON", {{"server-config.json", R"({"admin_password": "x",})"}}, "server-config.json"},
      {"two values", {{"reader-settings.json", R"({} {})"}}, "reader-settings.json"},
      {"empty file", {{"lookup-history.json", ""}}, "lookup-history.json"},
      {"a member of the wrong type", {{"catalog.json", R"({"products": []})"}}, "catalog.json"},
      {"a time that is not RFC 3339", {{"catalog.json", R"({"products": {"1": {"updated_at": "ontem"}}})"}}, "catalog.json"},
      {"a file that is a folder", {{"import-profiles.json/", ""}}, "import-profiles.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A name ending in a slash stands for a folder, which write could not create. Only the first
    // name is looked at, so such a case holds a single entry.
    if (c.files.begin()->first.ends_with("/")) {
      fs::create_directories(dir / c.files.begin()->first);
      write({{"catalog.json", good}});
    } else {
      // The order matters: a case with its own catalog.json replaces the good one.
      write({{"catalog.json", good}});
      write(c.files);
    }
    // Opened directly because the error itself is examined here.
    auto opened = catalog::Store::Open(dbPath(), [this] { return clock; });
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().text().starts_with("migrate legacy json data: ")) << opened.error().text();
    EXPECT_NE(opened.error().text().find(c.error), std::string::npos) << opened.error().text();
    // The write-ahead log and shared memory files are checked as well as the database. A database
    // left behind would count as an existing one, and the next start would not migrate.
    for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_FALSE(fs::exists(dbPath().string() + suffix)) << suffix;
  }

  // The folder still holds the last case: the good catalogue and a folder named
  // import-profiles.json. With that folder gone and a password file added, the next start must
  // take over both the product and the password.
  write({{"server-config.json", R"({"admin_password": "corrigida"})"}});
  fs::remove(dir / "import-profiles.json");
  store = open(dbPath());
  ASSERT_TRUE(store);
  EXPECT_EQ(products(), "789|Arroz|10.0||2025-03-01T12:00:00Z");
  EXPECT_EQ(settings(), "admin_password=corrigida");
}

TEST_F(LegacyTest, AnExistingDatabaseIsNeverMigratedAgain) {
  write({{"catalog.json", R"({"products": {"789": {"name": "Arroz", "price": 10}}})"}});
  store = open(dbPath());
  ASSERT_TRUE(store);
  // The deletion tells the two mistakes apart: a second migration of the first file would bring
  // 789 back, one of the new file would add 790.
  ASSERT_TRUE(store->Delete("789"));
  write({{"catalog.json", R"({"products": {"790": {"name": "Feijão", "price": 8}}})"}});
  reopen();
  EXPECT_EQ(products(), "");
}

}  // namespace
}  // namespace catalog_test
