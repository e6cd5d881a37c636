/*
 * Checks that the store writes an import profile, its run data and the run's products as one unit,
 * and keeps the database password sealed in the row while handing it back in clear to whoever
 * loads that profile. The tests act through the store's calls and then read the raw row with SQL,
 * since the sealed form cannot be seen through the store. Sealing depends on secret.key in the
 * test directory, so the store is closed before that file is tampered with and reopened after. Run
 * times come from the fixture's clock, which advance moves.
 */
#include <string>
#include <vector>

#include "store_fixture.h"
#include "util/secrets.h"

namespace catalog_test {
namespace {

// Mapping holds zero-based column positions for barcode, name, price and unit; -1 stands for no
// unit column. The run data is left unset, so whatever a test later finds there was filled in by
// the store.
catalog::ImportProfile databaseProfile(std::string id, std::string name) {
  catalog::ImportProfile p;
  p.ID = std::move(id);
  p.Name = std::move(name);
  p.Source = "database";
  p.Database = catalog::DatabaseConfig{"postgres", "db.local", 5432, "loja", "leitor", "s3nha-secreta", "", "", "SELECT 1"};
  p.Mapping = catalog::ColumnMapping{0, 1, 2, -1};
  return p;
}

class ImportProfilesTest : public StoreTest {
protected:
  // ASSERT_TRUE returns from this helper only: after a failed save the calling test is marked
  // failed but goes on.
  void save(const catalog::ImportProfile& profile, const catalog::PackedProducts& products = {}) {
    auto saved = store->SaveImportProfile(products, profile);
    ASSERT_TRUE(saved) << saved.error().text();
  }
  // Reads the JSON as it lies in the row, without the store opening the password. The id is
  // spliced into the SQL, so it must not contain a quote.
  std::string storedData(const std::string& id) {
    return scalar("SELECT data FROM import_profiles WHERE id = '" + id + "'");
  }
};

TEST_F(ImportProfilesTest, SaveWritesProductsAndRunDataAndSealsThePassword) {
  save(databaseProfile("p1", "Fornecedor"), {product("1", "Arroz", 10), product("2", "Feijao", 8)});

  EXPECT_EQ(store->Count(), 2);
  EXPECT_EQ(scalar("SELECT updated_at FROM products WHERE barcode = '1'"), util::formatTime(clock));
  auto stored = store->ImportProfile("p1");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Database.Password, "s3nha-secreta");
  EXPECT_EQ(stored->LastRun, clock);
  // The count comes from the two products passed in, not from the profile.
  EXPECT_EQ(stored->LastImported, 2);
  EXPECT_EQ(stored->Mapping.Unit, -1);

  // At rest the password is sealed; a listing carries none at all.
  std::string data = storedData("p1");
  EXPECT_EQ(data.find("s3nha-secreta"), std::string::npos) << data;
  // The field must still be there: without this check, a store that simply dropped the password
  // would pass the line above.
  EXPECT_NE(data.find("\"password\""), std::string::npos) << data;
  auto listed = store->ImportProfiles();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].Database.Password, "");
  EXPECT_EQ(listed[0].Database.User, "leitor");
}

// Byte order would give Alfa, GAMA, beta; ignoring case gives Alfa, beta, GAMA.
TEST_F(ImportProfilesTest, ListingOrdersByNameWithoutCaseAndSkipsUnreadableRows) {
  save(databaseProfile("a", "beta"));
  save(databaseProfile("b", "Alfa"));
  save(databaseProfile("c", "GAMA"));
  // Both bad rows have names that sort before the good ones, so a listing that stopped at the
  // first unreadable row would come back empty. The first is not JSON at all, the second is JSON
  // with a key no profile has.
  exec("INSERT INTO import_profiles (id, name, data) VALUES ('bad', 'aaa', '{not json')");
  exec(R"(INSERT INTO import_profiles (id, name, data) VALUES ('odd', 'aab', '{"id":"odd","unknown":1}'))");

  std::vector<std::string> names;
  for (const auto& p : store->ImportProfiles()) names.push_back(p.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Alfa", "beta", "GAMA"}));
  EXPECT_FALSE(store->ImportProfile("bad"));
  EXPECT_FALSE(store->ImportProfile("odd"));
  EXPECT_FALSE(store->ImportProfile("missing"));
}

TEST_F(ImportProfilesTest, RunUpdatesOnlyTheRunDataOfTheStoredProfile) {
  save(databaseProfile("p1", "Fornecedor"), {product("1", "Arroz", 10)});
  // Without moving the clock, the run's time would equal the save's and the LastRun check would
  // prove nothing.
  advance(3600);

  auto ran = store->RunImportProfile("p1", {product("1", "Arroz", 11), product("3", "Sal", 2)});
  ASSERT_TRUE(ran) << ran.error().text();
  auto stored = store->ImportProfile("p1");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->LastRun, clock);
  // Two products were handed in, one updating barcode 1 and one new, so updates count as imported
  // too.
  EXPECT_EQ(stored->LastImported, 2);
  EXPECT_EQ(stored->Name, "Fornecedor");
  EXPECT_EQ(stored->Database.Password, "s3nha-secreta");
  EXPECT_EQ(stored->Database.Query, "SELECT 1");
  EXPECT_EQ(scalar("SELECT price FROM products WHERE barcode = '1'"), "11.0");
  EXPECT_EQ(scalar("SELECT updated_at FROM products WHERE barcode = '3'"), util::formatTime(clock));
}

TEST_F(ImportProfilesTest, RunOfAMissingProfileWritesNothing) {
  auto ran = store->RunImportProfile("gone", {product("1", "Arroz")});
  ASSERT_FALSE(ran);
  EXPECT_TRUE(ran.error().is(catalog::ErrNotFound));
  // The product came with a run that had no profile to belong to, so it must not stay behind.
  EXPECT_EQ(store->Count(), 0);
}

// A product write that fails undoes the run's other products and its run data alike.
TEST_F(ImportProfilesTest, RunIsAllOrNothing) {
  save(databaseProfile("p1", "Fornecedor"), {product("1", "Arroz", 10)});
  std::string before = storedData("p1");
  advance(60);
  // RAISE(ABORT) undoes just the failing statement and leaves the transaction open, so undoing the
  // products written earlier is up to the store.
  exec("CREATE TRIGGER refuse BEFORE INSERT ON products WHEN NEW.barcode = 'boom' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");

  // The refused product is listed last, so the new price of 99 has its chance to be written before
  // the failure.
  auto ran = store->RunImportProfile("p1", {product("1", "Arroz", 99), product("boom", "X")});
  ASSERT_FALSE(ran);
  EXPECT_EQ(scalar("SELECT price FROM products WHERE barcode = '1'"), "10.0");
  // The clock has moved 60 s since the save, so any run data written would make this text differ.
  EXPECT_EQ(storedData("p1"), before);

  auto saved = store->SaveImportProfile({product("2", "Sal"), product("boom", "X")}, databaseProfile("p2", "Outro"));
  ASSERT_FALSE(saved);
  EXPECT_FALSE(store->ImportProfile("p2"));
  EXPECT_EQ(store->Count(), 1);
}

TEST_F(ImportProfilesTest, AClearTextPasswordOfOlderDataIsReadAndSealedAtTheNextWrite) {
  exec(R"(INSERT INTO import_profiles (id, name, data) VALUES ('old', 'Antigo', )"
       R"('{"id":"old","name":"Antigo","source":"database","database":{"type":"mysql","password":"clara","query":"SELECT 1"},)"
       R"("mapping":{"barcode":0,"name":1,"price":2,"unit":-1},"last_imported":0}'))");
  auto old = store->ImportProfile("old");
  ASSERT_TRUE(old);
  EXPECT_EQ(old->Database.Password, "clara");
  // The stored JSON has no last run, which reads as the zero time rather than as an error.
  EXPECT_TRUE(old->LastRun.isZero());

  // A run with no products still rewrites the row, and that is enough to seal the password.
  ASSERT_TRUE(store->RunImportProfile("old", {}));
  EXPECT_EQ(storedData("old").find("clara"), std::string::npos);
  EXPECT_EQ(store->ImportProfile("old")->Database.Password, "clara");
  EXPECT_TRUE(fs::exists(dir / "secret.key"));
}

// A key that is gone or unreadable is an error like any other (never an exception that ends the
// process), a run writes the stored password back as it was, and no new key is made over values that
// need the old one: putting the old key back opens everything.
TEST_F(ImportProfilesTest, ALostKeyLosesNothing) {
  const fs::path key = dir / "secret.key";
  // Three ways to have no usable key: no file, something at the path that is not a file, and a
  // file of 5 bytes where a whole key has 32.
  const std::pair<const char*, void (*)(const fs::path&)> losses[] = {
      {"removed", [](const fs::path& k) { fs::remove(k); }},
      {"replaced by a folder", [](const fs::path& k) { fs::remove(k), fs::create_directory(k); }},
      {"cut short", [](const fs::path& k) { fs::resize_file(k, 5); }},
  };
  save(databaseProfile("p1", "Fornecedor"));
  // Closed here and opened again after each loss, so that no key held in memory can hide the
  // missing file.
  store.reset();
  const fs::path saved = dir / "saved.key";
  fs::copy_file(key, saved);
  for (const auto& [loss, lose] : losses) {
    SCOPED_TRACE(loss);
    const std::string sealed = storedData("p1");
    lose(key);
    reopen();
    ASSERT_TRUE(store);

    auto opened = store->Secrets().reveal("sbx1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().is(util::ErrSecretKeyUnavailable)) << opened.error().text();
    // The message names the key's path, which tells the user where the old key has to go back.
    EXPECT_NE(opened.error().text().find(key.string()), std::string::npos) << opened.error().text();
    // The profile still loads without its key; just the password comes back empty.
    EXPECT_EQ(store->ImportProfile("p1")->Database.Password, "");

    ASSERT_TRUE(store->RunImportProfile("p1", {product("1", "Arroz")}));
    // Compares the start of the sealed value, not the whole row, because the run data around it
    // has changed.
    EXPECT_NE(storedData("p1").find(sealed.substr(sealed.find("sbx1:"), 60)), std::string::npos)
        << "the sealed password is written back as it was";

    // This password is new and would have to be sealed, so the save is refused and leaves no
    // profile.
    auto another = store->SaveImportProfile({}, databaseProfile("p2", "Outro"));
    ASSERT_FALSE(another);
    EXPECT_TRUE(another.error().is(util::ErrSecretKeyUnavailable)) << another.error().text();
    EXPECT_FALSE(store->ImportProfile("p2"));
    // The file check comes first because file_size throws when nothing is at the path.
    EXPECT_FALSE(fs::is_regular_file(key) && fs::file_size(key) == 32) << "no new key was made";

    store.reset();
    // remove_all copes with a file, a folder or nothing, and copy_file would refuse a target that
    // still exists.
    fs::remove_all(key);
    fs::copy_file(saved, key);
    reopen();
    EXPECT_EQ(store->ImportProfile("p1")->Database.Password, "s3nha-secreta");
    store.reset();
  }
  // The last round leaves the store closed, so the fixture gets an open one back.
  reopen();
}

TEST_F(ImportProfilesTest, DeleteRemovesTheRowOnce) {
  save(databaseProfile("p1", "Fornecedor"));
  EXPECT_TRUE(store->DeleteImportProfile("p1"));
  // Deleting what is already gone is reported as not found, not passed over as success.
  auto again = store->DeleteImportProfile("p1");
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().is(catalog::ErrNotFound));
  EXPECT_FALSE(store->ImportProfile("p1"));
}

}  // namespace
}  // namespace catalog_test
