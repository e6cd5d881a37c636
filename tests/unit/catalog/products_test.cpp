#include <fmt/format.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "store_fixture.h"

namespace catalog_test {
namespace {

std::vector<std::string> barcodes(const std::vector<catalog::Product>& products) {
  std::vector<std::string> out;
  for (const auto& p : products) out.push_back(p.Barcode);
  return out;
}

using Barcodes = std::vector<std::string>;

TEST_F(StoreTest, ListPageSearchesBarcodeAndName) {
  put("7891", "Café Pilão");
  put("7892", "CAFE TORRADO");
  put("100", "Desconto 50% leite");
  put("101", "Desconto 50 leite");
  put("200", "a_b");
  put("201", "axb");
  put("300", "back\\slash");
  struct Case {
    const char* query;
    Barcodes expected;
  };
  const Case cases[] = {
      {"cafe", {"7892"}},  // ASCII letters ignore case; accented letters do not
      {"café", {"7891"}},
      {"50%", {"100"}},
      {"a_b", {"200"}},
      {"\\", {"300"}},
      {"  789 \n", {"7892", "7891"}},
      {"nothing", {}},
      {"", {"200", "201", "300", "7892", "7891", "101", "100"}},  // name without ASCII case, then barcode
  };
  for (const Case& c : cases) {
    auto page = store->ListPage(c.query, 50, 0);
    EXPECT_EQ(barcodes(page.Products), c.expected) << c.query;
    EXPECT_EQ(page.Total, static_cast<int64_t>(c.expected.size())) << c.query;
  }
}

TEST_F(StoreTest, ListPageOrdersTiesByBarcode) {
  put("2", "arroz");
  put("1", "ARROZ");
  put("0", "Beans");
  EXPECT_EQ(barcodes(store->ListPage("", 10, 0).Products), (Barcodes{"1", "2", "0"}));
}

TEST_F(StoreTest, ListPagePaging) {
  for (const char* b : {"1", "2", "3", "4", "5"}) put(b, std::string("item ") + b);
  struct Case {
    int64_t limit, offset;
    Barcodes expected;
  };
  const Case cases[] = {
      {2, 0, {"1", "2"}}, {2, 4, {"5"}}, {2, 5, {}}, {2, 99, {}}, {2, -3, {"1", "2"}}, {-1, 3, {"4", "5"}},
  };
  for (const Case& c : cases) {
    auto page = store->ListPage("item", c.limit, c.offset);
    EXPECT_EQ(barcodes(page.Products), c.expected) << c.limit << "/" << c.offset;
    EXPECT_EQ(page.Total, 5);
  }
}

TEST_F(StoreTest, UpsertCreatesOverwritesAndClearsMiss) {
  EXPECT_TRUE(store->Lookup("789").error().is(catalog::ErrNotFound));
  ASSERT_EQ(store->MissedCount(), 1);

  auto created = store->Upsert(product("789", "Arroz", 10));
  ASSERT_TRUE(created);
  EXPECT_EQ(created->UpdatedAt, clock);
  EXPECT_EQ(store->MissedCount(), 0);

  advance(60);
  auto updated = store->Upsert(product("789", "Arroz integral", 12.5, "kg"));
  ASSERT_TRUE(updated);
  auto found = store->Lookup("789");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Name, "Arroz integral");
  EXPECT_EQ(found->Price, 12.5);
  EXPECT_EQ(found->Unit, "kg");
  EXPECT_EQ(found->UpdatedAt, clock);
  EXPECT_EQ(store->Count(), 1);
}

TEST_F(StoreTest, DeleteRemovesProductButKeepsHistory) {
  put("789", "Arroz");
  ASSERT_TRUE(store->Lookup("789"));
  ASSERT_TRUE(store->Delete("789"));
  EXPECT_EQ(store->Count(), 0);
  EXPECT_EQ(store->History(0).size(), 1u);
  auto again = store->Delete("789");
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().is(catalog::ErrNotFound));
  EXPECT_EQ(again.error().text(), "product not found");
}

TEST_F(StoreTest, ImportWritesAllWithOneTime) {
  ASSERT_TRUE(store->Lookup("2").error().is(catalog::ErrNotFound));
  ASSERT_TRUE(store->Lookup("404").error().is(catalog::ErrNotFound));
  ASSERT_TRUE(store->Import({product("1", "Um"), product("2", "Dois"), product("1", "Um de novo")}));
  auto page = store->ListPage("", -1, 0);
  ASSERT_EQ(barcodes(page.Products), (Barcodes{"2", "1"}));
  EXPECT_EQ(page.Products[1].Name, "Um de novo");
  EXPECT_EQ(page.Products[0].UpdatedAt, clock);
  EXPECT_EQ(page.Products[1].UpdatedAt, clock);
  // Only the misses the import answers are gone.
  auto missed = store->MissedLookups(0);
  ASSERT_EQ(missed.size(), 1u);
  EXPECT_EQ(missed[0].Barcode, "404");
  EXPECT_TRUE(store->Import({}));
}

// A confirmed preview checks the catalogue and writes it under this hold: an edit from elsewhere waits
// for the write instead of slipping between the check and the write.
TEST_F(StoreTest, HeldProductWritesMakeOtherWritersWaitButNotLookupsOrTheHolder) {
  put("1", "Um", 1);
  auto held = store->HoldProductWrites();
  std::atomic<bool> edited = false;
  std::thread edit([&] {
    EXPECT_TRUE(store->Upsert(product("1", "Editado", 5)));
    edited = true;
  });
  EXPECT_TRUE(store->Lookup("1"));
  EXPECT_TRUE(store->Import({product("1", "Um", 2)}));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(edited);
  held.unlock();
  edit.join();
  EXPECT_EQ(scalar("SELECT name || ' ' || price FROM products"), "Editado 5.0");
}

// The last row of a repeated barcode wins, also in a list long enough for the write's sort by barcode
// to move rows far.
TEST_F(StoreTest, ImportKeepsTheLastOfEachRepeatedBarcode) {
  catalog::PackedProducts products;
  for (int i = 0; i < 500; ++i) products.add(product(std::to_string(i * 7919 % 13), "round " + std::to_string(i)));
  ASSERT_TRUE(store->Import(products));
  auto page = store->ListPage("", -1, 0);
  ASSERT_EQ(page.Products.size(), 13u);
  for (const catalog::Product& p : page.Products) {
    int last = 499;
    while (std::to_string(last * 7919 % 13) != p.Barcode) --last;
    EXPECT_EQ(p.Name, "round " + std::to_string(last)) << p.Barcode;
  }
}

// A price list imported again, long enough to be written many products a statement: every price changes,
// some names change, some products are new; each comes out as the second list has it, with its time.
TEST_F(StoreTest, ImportAgainWritesNewPricesNamesAndProducts) {
  auto barcode = [](int i) { return fmt::format("{:05}", i); };
  catalog::PackedProducts first;
  for (int i = 0; i < 300; ++i) first.add(product(barcode(i), fmt::format("Produto {:05}", i), 1.0));
  ASSERT_TRUE(store->Import(first));
  advance(60);
  catalog::PackedProducts second;
  auto nameOf = [](int i) { return fmt::format("{} {:05}", i % 37 == 0 ? "Renomeado" : "Produto", i); };
  for (int i = 330; i-- > 0;) second.add(product(barcode(i), nameOf(i), 2.0 + i));
  ASSERT_TRUE(store->Import(second));

  auto all = raw().query("SELECT barcode, name, price, updated_at FROM products ORDER BY barcode");
  ASSERT_TRUE(all);
  int i = 0;
  for (; all->next(); ++i) {
    EXPECT_EQ(all->text(0), barcode(i));
    EXPECT_EQ(all->text(1), nameOf(i)) << barcode(i);
    EXPECT_EQ(all->real(2), 2.0 + i) << barcode(i);
    EXPECT_EQ(all->text(3), at(0)) << barcode(i);
  }
  EXPECT_EQ(i, 330);
  // The name index follows the renames.
  auto check = raw().query("PRAGMA integrity_check");
  ASSERT_TRUE(check && check->next());
  EXPECT_EQ(check->text(0), "ok");
}

TEST_F(StoreTest, ImportIsAllOrNothing) {
  exec("CREATE TRIGGER refuse_second BEFORE INSERT ON products WHEN NEW.barcode = '2'"
       " BEGIN SELECT RAISE(ABORT, 'second refused'); END");
  auto imported = store->Import({product("1", "Um"), product("2", "Dois"), product("3", "Tres")});
  ASSERT_FALSE(imported);
  EXPECT_NE(imported.error().text().find("second refused"), std::string::npos) << imported.error().text();
  EXPECT_EQ(store->Count(), 0);
  // The store is usable afterwards: nothing was left open.
  put("9", "Nove");
  EXPECT_EQ(store->Count(), 1);
}

// Another program commits while pages are read: each page, with its total, shows one committed state.
// The program gives every product the same price in each commit, and adds one product in every second.
TEST_F(StoreTest, APageShowsOneCommittedState) {
  std::vector<catalog::Product> products;
  for (int i = 0; i < 200; ++i) products.push_back(product(fmt::format("{:04}", i), fmt::format("Item {:04}", i), 0));
  ASSERT_TRUE(store->Import(catalog::PackedProducts(products)));
  raw();
  std::atomic<bool> reading{true};
  std::thread other([&] {
    for (int round = 0; reading; ++round) {
      auto done = raw().execScript(round % 2 == 0 ? "UPDATE products SET price = price + 1"
                                                  : "BEGIN; UPDATE products SET price = price + 1;"
                                                    " INSERT INTO products SELECT 'x' || count(*), 'Item x', max(price), 'un', ''"
                                                    " FROM products; COMMIT");
      if (!done) ADD_FAILURE() << done.error().text();
    }
  });
  int mixed = 0;
  for (int page = 0; page < 300; ++page) {
    auto list = store->ListPage("", 40, (page * 40) % 200);
    std::set<double> prices;
    for (const auto& p : list.Products) prices.insert(p.Price);
    // Products added so far: one per two price rises.
    const auto added = static_cast<int64_t>(*prices.begin()) / 2;
    if (prices.size() != 1 || list.Total != 200 + added) ++mixed;
  }
  reading = false;
  other.join();
  EXPECT_EQ(mixed, 0);
}

}  // namespace
}  // namespace catalog_test
