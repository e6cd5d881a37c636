// The price history and the import runs at the store: what each write records, the reads, the bounds,
// and the undo.
#include <optional>
#include <string>
#include <vector>

#include "store_fixture.h"

namespace catalog_test {
namespace {

using catalog::ChangeSource;
using catalog::ProductValues;
using catalog::SourceKind;
using catalog::StartedBy;

const ChangeSource bulk{SourceKind::Bulk, "", StartedBy::API};

// Optional, to compare directly with a change's Before and After, where nullopt means that the
// product did not exist on that side of the change.
std::optional<ProductValues> values(std::string name, double price, std::string unit = "un") {
  return ProductValues{std::move(name), price, std::move(unit)};
}

class ProductChangesTest : public StoreTest {
protected:
  // A failed assertion ends only this helper, not the test that called it, so the checks after it
  // still run.
  void import(const catalog::PackedProducts& products, const ChangeSource& source = bulk) {
    auto imported = store->Import(products, source);
    ASSERT_TRUE(imported) << imported.error().text();
  }
  // Runs come newest first. Without any, the test is marked as failed and an empty run is
  // returned, because front() must not be called on an empty list.
  catalog::ImportRun latestRun() {
    auto runs = store->ImportRuns();
    EXPECT_FALSE(runs.empty());
    return runs.empty() ? catalog::ImportRun{} : runs.front();
  }
};

TEST_F(ProductChangesTest, EveryWriteRecordsWhatItChangedAndNothingElse) {
  put("1", "Arroz", 10);
  advance(60);
  put("1", "Arroz", 10);  // the same values: nothing changed
  // The only write of this test with the panel's hand edit as source and a new price; it must show
  // as "edit" below.
  ASSERT_TRUE(store->Upsert(product("1", "Arroz", 12), {SourceKind::HandEdit, "", StartedBy::Panel}));
  advance(60);
  // An import's fast path (name kept), its rename path, and a barcode that comes twice (the last wins).
  import({product("1", "Arroz tipo 1", 12), product("2", "Feijao", 8), product("2", "Feijao", 9),
          product("3", "Sal", 2, "kg")},
         {SourceKind::File, "lista.csv", StartedBy::Panel});
  ASSERT_TRUE(store->Delete("3"));

  auto history = store->ProductHistory("1", 0);
  // Product 1 was written four times, but the second write had the same values, which leaves three
  // rows, newest first: the rename by the import, the new price, the creation.
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[0].Before, values("Arroz", 12));
  EXPECT_EQ(history[0].After, values("Arroz tipo 1", 12));
  EXPECT_EQ(history[0].Source, "file");
  EXPECT_EQ(history[0].SourceName, "lista.csv");
  EXPECT_EQ(history[0].RunID, latestRun().ID);
  EXPECT_EQ(history[0].At, clock);
  EXPECT_EQ(history[1].Before, values("Arroz", 10));
  EXPECT_EQ(history[1].After, values("Arroz", 12));
  EXPECT_EQ(history[1].Source, "edit");
  // Zero means that the change belongs to no import run.
  EXPECT_EQ(history[1].RunID, 0);
  EXPECT_EQ(history[2].Before, std::nullopt);
  EXPECT_EQ(history[2].After, values("Arroz", 10));
  EXPECT_EQ(history[2].At, clock.addSeconds(-120));

  // Both lines of the repeated barcode leave a row, 8 and then 9, so the second row's Before is
  // what the first line wrote, not what was there before the import.
  auto repeated = store->ProductHistory("2", 0);
  ASSERT_EQ(repeated.size(), 2u);
  EXPECT_EQ(repeated[0].Before, values("Feijao", 8));
  EXPECT_EQ(repeated[0].After, values("Feijao", 9));

  auto deleted = store->ProductHistory("3", 0);
  ASSERT_EQ(deleted.size(), 2u);
  EXPECT_EQ(deleted[0].Before, values("Sal", 2, "kg"));
  // A deletion is a change with nothing after it.
  EXPECT_EQ(deleted[0].After, std::nullopt);
  EXPECT_EQ(store->ProductHistory("3", 1).size(), 1u);

  // Another program writing the file records nothing under a source it did not set.
  exec("UPDATE products SET price = 99 WHERE barcode = '1'");
  EXPECT_EQ(store->ProductHistory("1", 0).size(), 3u);
}

TEST_F(ProductChangesTest, RepricedSinceADayAndBySource) {
  put("old", "Antes de ontem", 1);
  import({product("a", "A", 1), product("b", "B", 1), product("c", "C", 1), product("d", "D", 1)});
  advance(day);
  // The import below happens at this very moment, so the window must include its own start; "new"
  // is found with exactly this time.
  const util::Time today = clock;
  import({product("a", "A", 2), product("b", "B", 1), product("c", "C", 3), product("new", "Novo", 5)},
         {SourceKind::Bling, "", StartedBy::Panel});
  advance(60);
  put("c", "C", 1);          // back where it was this morning: not repriced since
  put("d", "D renomeado", 1);  // a name is not a price
  put("a", "A", 4);

  auto all = store->RepricedSince(today, std::nullopt, 0);
  // Old and new price are those at the two ends of the window: "a" went 1, 2, 4 and shows as 1 to
  // 4. "c" went 1, 3, 1 and drops out, and so does "d", whose price stayed.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].Barcode, "a");  // latest change first, its source
  EXPECT_EQ(all[0].OldPrice, 1);
  EXPECT_EQ(all[0].NewPrice, 4);
  EXPECT_EQ(all[0].Source, "edit");
  EXPECT_EQ(all[1].Barcode, "new");
  EXPECT_EQ(all[1].OldPrice, std::nullopt);
  EXPECT_EQ(all[1].NewPrice, 5);
  EXPECT_EQ(all[1].At, today);

  auto fromBling = store->RepricedSince(today, SourceKind::Bling, 0);
  // With a source given, only the changes of that source count, so "a" ends at Bling's 2 and not
  // at the later 4. The three were changed at the same time and come in reverse order of the
  // import.
  ASSERT_EQ(fromBling.size(), 3u);  // c too: Bling changed its price, whatever came after
  EXPECT_EQ(fromBling[0].Barcode, "new");
  EXPECT_EQ(fromBling[2].Barcode, "a");
  EXPECT_EQ(fromBling[2].NewPrice, 2);
  EXPECT_TRUE(store->RepricedSince(today, SourceKind::File, 0).empty());
  // One day earlier none of the six products existed yet, so each counts as newly priced, "old"
  // and "c" included.
  EXPECT_EQ(store->RepricedSince(today.addSeconds(-day), std::nullopt, 0).size(), 6u);
  EXPECT_EQ(store->RepricedSince(today, std::nullopt, 1).size(), 1u);
}

TEST_F(ProductChangesTest, RecordsAreBoundedByAge) {
  import({product("1", "Arroz", 1)});
  advance(31 * day);
  put("1", "Arroz", 2);
  // The run is 31 days old and no longer listed, while the change it made, kept for longer, is
  // still in the product's history.
  EXPECT_TRUE(store->ImportRuns().empty());  // runs: 30 days
  EXPECT_EQ(store->ProductHistory("1", 0).size(), 2u);
  advance(335 * day);
  put("1", "Arroz", 3);
  auto history = store->ProductHistory("1", 0);  // changes: 365 days
  // On day 366 the creation on day 0 is past its 365 days and gone. The change of day 31 is 335
  // days old and stays, beside the one just made.
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[1].After, values("Arroz", 2));
}

TEST_F(ProductChangesTest, RunCountsWhatItChangedAsTheDryRunDoes) {
  import({product("up", "Sobe", 1), product("down", "Desce", 5), product("renamed", "Nome", 1),
          product("same", "Igual", 1), product("back", "Volta", 1)});
  import({product("up", "Sobe", 2), product("down", "Desce", 4), product("renamed", "Nome novo", 1),
          product("same", "Igual", 1), product("new", "Novo", 1), product("back", "Volta", 3),
          product("back", "Volta", 1), product("same", "Igual", 1)},
         {SourceKind::SavedImport, "Fornecedor", StartedBy::Panel});
  catalog::ImportRun run = latestRun();
  EXPECT_EQ(run.Source, "saved");
  EXPECT_EQ(run.SourceName, "Fornecedor");
  EXPECT_EQ(run.StartedBy, "panel");
  EXPECT_EQ(run.At, clock);
  // Products counts the lines of the import, repeats included: eight lines for six barcodes. The
  // other counts take each barcode once, by its values before and after the run, and add up to
  // six: 1 + 1 + 1 + 1 + 2.
  EXPECT_EQ(run.Changes.Products, 8);
  EXPECT_EQ(run.Changes.Created, 1);
  EXPECT_EQ(run.Changes.PriceUp, 1);
  EXPECT_EQ(run.Changes.PriceDown, 1);
  EXPECT_EQ(run.Changes.NameOrUnit, 1);
  EXPECT_EQ(run.Changes.Unchanged, 2);  // "same", and "back" which came back to its price
  EXPECT_TRUE(run.Undoable);

  auto detail = store->ImportRun(run.ID);
  ASSERT_TRUE(detail);
  // A created product is no price change, so "new" is not listed. The order goes by the difference
  // and not the ratio: "up" doubled and "down" lost a fifth, yet both moved by 1 and are equal.
  ASSERT_EQ(detail->Changes.PriceChanges.size(), 2u);
  EXPECT_EQ(detail->Changes.PriceChanges[0].Barcode, "down");  // 1 before "up"'s 1, by barcode
  EXPECT_EQ(detail->Changes.PriceChanges[0].OldPrice, 5);
  EXPECT_EQ(detail->Changes.PriceChanges[0].NewPrice, 4);
  EXPECT_EQ(detail->Changes.PriceChanges[1].Barcode, "up");
  EXPECT_TRUE(store->ImportRun(run.ID + 1).error().is(catalog::ErrNotFound));
}

TEST_F(ProductChangesTest, UndoGivesBackWhatTheRunReplacedAndLeavesLaterChangesAlone) {
  import({product("1", "Um", 1), product("2", "Dois", 2), product("3", "Tres", 3), product("4", "Quatro", 4)});
  advance(60);
  import({product("1", "Um", 10), product("2", "Dois novo", 2, "kg"), product("3", "Tres", 30),
          product("4", "Quatro", 40), product("5", "Cinco", 5), product("6", "Seis", 6)});
  const int64_t run = latestRun().ID;
  // Products 3 and 6 no longer are as the run left them, which is what makes the undo keep them.
  put("3", "Tres", 31);  // changed after the run
  ASSERT_TRUE(store->Delete("6"));
  ASSERT_TRUE(store->Lookup("4"));  // a lookup is no change

  advance(60);
  auto undone = store->UndoImportRun(run, StartedBy::Panel);
  ASSERT_TRUE(undone) << undone.error().text();
  // Restored are 1, 2 and 4, which the run had changed; removed is 5, which it had created. 3 and
  // 6 are reported as kept, 6 as deleted since.
  EXPECT_EQ(undone->Restored, 3);
  EXPECT_EQ(undone->Removed, 1);
  ASSERT_EQ(undone->Kept.size(), 2u);
  EXPECT_EQ(undone->Kept[0].Barcode, "3");
  EXPECT_EQ(undone->Kept[0].Name, "Tres");
  EXPECT_FALSE(undone->Kept[0].Deleted);
  EXPECT_EQ(undone->Kept[1].Barcode, "6");
  EXPECT_TRUE(undone->Kept[1].Deleted);

  // The page is in order of name, not barcode: Dois, Quatro, Tres, Um.
  auto list = store->ListPage("", -1, 0).Products;
  ASSERT_EQ(list.size(), 4u);
  std::vector<std::tuple<std::string, std::string, double, std::string>> now;
  for (const auto& p : list) now.emplace_back(p.Barcode, p.Name, p.Price, p.Unit);
  EXPECT_EQ(now, (decltype(now){{"2", "Dois", 2, "un"}, {"4", "Quatro", 4, "un"}, {"3", "Tres", 31, "un"},
                                {"1", "Um", 1, "un"}}));
  // A restored product gets the time of the undo as its update time, not the one it had before the
  // run.
  EXPECT_EQ(list[0].UpdatedAt, clock);

  auto history = store->ProductHistory("1", 0);
  // The undo is itself recorded in the history, under the number of the run it undoes.
  EXPECT_EQ(history[0].Source, "undo");
  EXPECT_EQ(history[0].RunID, run);
  EXPECT_FALSE(latestRun().Undoable);
  EXPECT_EQ(latestRun().UndoneAt, clock);

  EXPECT_TRUE(store->UndoImportRun(run, StartedBy::Panel).error().is(catalog::ErrRunUndone));
  // The next number is unknown, so the undo has not added a run of its own.
  EXPECT_TRUE(store->UndoImportRun(run + 1, StartedBy::Panel).error().is(catalog::ErrNotFound));
}

TEST_F(ProductChangesTest, UndoOfARunWhoseRecordsArePartlyGoneChangesNothing) {
  import({product("1", "Um", 1), product("2", "Dois", 2)});
  import({product("1", "Um", 10), product("2", "Dois", 20)});
  const int64_t run = latestRun().ID;
  // Takes away one of the two rows the second run recorded. The undo must then refuse as a whole:
  // product 1 keeps its 10 instead of going back alone.
  exec("DELETE FROM product_changes WHERE id = (SELECT MAX(id) FROM product_changes)");
  EXPECT_TRUE(latestRun().Undoable);  // its first row is there: the undo finds out
  EXPECT_TRUE(store->UndoImportRun(run, StartedBy::API).error().is(catalog::ErrRunExpired));
  EXPECT_EQ(scalar("SELECT price FROM products WHERE barcode = '1'"), "10.0");
  exec("DELETE FROM product_changes");
  EXPECT_FALSE(latestRun().Undoable);
}

// Undoing the latest run and then the one before goes back to before both: what the first undo wrote is
// what the earlier run had left.
TEST_F(ProductChangesTest, RunsUndoneLatestFirstGoBackToBeforeBoth) {
  import({product("1", "Um", 1), product("2", "Dois", 2)});
  // Kept now, because after the next import latestRun gives the second run.
  const int64_t first = latestRun().ID;
  import({product("1", "Um", 10), product("2", "Dois", 20)});
  ASSERT_TRUE(store->UndoImportRun(latestRun().ID, StartedBy::API));
  EXPECT_EQ(scalar("SELECT group_concat(price) FROM products"), "1.0,2.0");
  auto undone = store->UndoImportRun(first, StartedBy::API);
  ASSERT_TRUE(undone) << undone.error().text();
  // The first run created both products, so undoing it removes them instead of giving back older
  // values.
  EXPECT_EQ(undone->Removed, 2);
  EXPECT_TRUE(undone->Kept.empty());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM products"), "0");
}

// More products than one statement of the undo deletes: its full statements and the rest one by one.
TEST_F(ProductChangesTest, UndoOfAFirstImportDeletesWhatItCreatedUnlessChangedSince) {
  catalog::PackedProducts created;
  // 150 products, of which one is changed below, leaving 149 to delete. The changed one must be
  // spared although it lies in the middle of the list.
  for (int i = 100; i < 250; ++i) created.add(std::to_string(i), "Produto", i, "un");
  import(created);
  const int64_t run = latestRun().ID;
  put("200", "Mudado", 1);

  auto undone = store->UndoImportRun(run, StartedBy::API);
  ASSERT_TRUE(undone) << undone.error().text();
  EXPECT_EQ(undone->Removed, 149);
  ASSERT_EQ(undone->Kept.size(), 1u);
  EXPECT_EQ(undone->Kept[0].Barcode, "200");
  EXPECT_EQ(undone->Kept[0].Name, "Mudado");
  EXPECT_EQ(scalar("SELECT group_concat(barcode) FROM products"), "200");
  EXPECT_EQ(store->ProductHistory("150", 0)[0].After, std::nullopt);
}

// Renamed products are written after the others of their statement, so the run's history is not in
// barcode order; a repeated barcode's rows are then apart. Counted and undone all the same.
TEST_F(ProductChangesTest, ARunWithRenamedAndRepeatedProductsIsCountedAndUndoneWhole) {
  // All barcodes have four digits, from 1000 to 1129, so their order as text is their order as
  // numbers.
  auto barcode = [](int i) { return std::to_string(1000 + i); };
  catalog::PackedProducts first, second;
  for (int i = 0; i < 130; ++i) first.add(barcode(i), "Produto", 1, "un");
  import(first);
  for (int i = 0; i < 130; ++i) {
    // Every twentieth product is renamed, seven in all, and each price goes from 1 to 2. Barcode
    // 1030 comes a second time with 3, which makes 131 lines for 130 products.
    second.add(barcode(i), i % 20 == 0 ? "Renomeado" : "Produto", 2, "un");
    if (i == 30) second.add(barcode(i), "Produto", 3, "un");
  }
  import(second);
  const catalog::ImportRun run = latestRun();
  // A renamed product whose price rose counts under the price, and the repeated one counts once,
  // so all 130 are here.
  EXPECT_EQ(run.Changes.PriceUp, 130);
  EXPECT_EQ(run.Changes.Unchanged, 0);
  auto detail = store->ImportRun(run.ID);
  ASSERT_TRUE(detail) << detail.error().text();
  // 1030 went from 1 to 3, a difference of 2 against 1 for the others, so it comes first.
  EXPECT_EQ(detail->Changes.PriceChanges[0].Barcode, barcode(30));
  EXPECT_EQ(detail->Changes.PriceChanges[0].NewPrice, 3);

  auto undone = store->UndoImportRun(run.ID, StartedBy::API);
  ASSERT_TRUE(undone) << undone.error().text();
  EXPECT_EQ(undone->Restored, 130);
  // The repeated product must be back at 1, its price before the run, and not at the 2 of its
  // first line; the renamed ones must have their old name again.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM products WHERE name = 'Produto' AND price = 1"), "130");
}

}  // namespace
}  // namespace catalog_test
