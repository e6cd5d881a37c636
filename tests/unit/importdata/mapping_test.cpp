#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "importdata/csv_table.h"
#include "importdata/import_runner.h"
#include "importdata/mapping.h"

namespace importdata {
namespace {

// With four columns the valid positions are 0 to 3, so 4 is refused. The unit alone may be -1,
// meaning that the file has no such column; -2 is not a second way to say it. No two fields may
// share a column.
TEST(ValidateImportMapping, ChecksInOrder) {
  struct Case {
    Mapping mapping;
    std::string want;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {{0, 1, 2, -1}, ""},
      {{0, 1, 2, 3}, ""},
      {{0, 1, 4, -1}, "selecione as colunas de codigo de barras, produto e preco"},
      {{-1, 1, 2, -1}, "selecione as colunas de codigo de barras, produto e preco"},
      {{0, 0, 1, -1}, "codigo de barras, produto e preco devem usar colunas diferentes"},
      {{0, 1, 2, -2}, "selecione uma coluna de unidade valida"},
      {{0, 1, 2, 4}, "selecione uma coluna de unidade valida"},
      {{0, 1, 2, 2}, "a coluna da unidade deve ser diferente das outras colunas"},
  };
  for (const auto& c : cases) {
    auto got = validateImportMapping(c.mapping, 4);
    EXPECT_EQ(got ? "" : got.error().text(), c.want)
        << c.mapping.Barcode << "," << c.mapping.Name << "," << c.mapping.Price << "," << c.mapping.Unit;
  }
}

// Rows may be shorter than the four headers. The tests below use rows of three cells, and the
// missing unit is not counted as a fault.
Table priceList(std::vector<std::vector<std::string>> rows) {
  return Table{{"codigo", "nome", "preco", "unidade"}, std::move(rows)};
}

// Prices are read with a decimal comma or point and with the currency sign in front, so "R$ 12,90"
// gives 12.9. A unit that is empty or blank after trimming becomes "un".
TEST(MapImportProducts, TrimsDefaultsAndKeepsRowOrder) {
  auto products = mapImportProducts(priceList({{" 789 ", " Cafe ", "R$ 12,90", ""},
                                               {"790", "Arroz", "5.5", "kg "},
                                               {"789", "Cafe forte", "13", "  "}}),
                                    {0, 1, 2, 3});
  ASSERT_TRUE(products) << products.error().text();
  ASSERT_EQ(products->size(), 3u);
  EXPECT_EQ((*products)[0].Barcode, "789");
  EXPECT_EQ((*products)[0].Name, "Cafe");
  EXPECT_DOUBLE_EQ((*products)[0].Price, 12.9);
  EXPECT_EQ((*products)[0].Unit, "un");
  EXPECT_EQ((*products)[1].Unit, "kg");
  EXPECT_EQ((*products)[2].Name, "Cafe forte");  // same barcode passed on; the store's last write wins
  EXPECT_EQ((*products)[2].Unit, "un");

  // With the unit mapped to -1 the default applies to every row, and the "cx" in the file is
  // ignored.
  auto withoutUnit = mapImportProducts(priceList({{"1", "a", "1", "cx"}}), {0, 1, 2, -1});
  ASSERT_TRUE(withoutUnit);
  EXPECT_EQ((*withoutUnit)[0].Unit, "un");
}

// One fault refuses the list, so nothing is imported in part. In the first case rows 3 and 4 are
// both bad and row 3 is reported. A row of spaces is not skipped as blank: it fails on its price,
// which is checked before the name. "-1" does parse as a number and is refused by the later rule
// on its value.
TEST(MapImportProducts, FirstFaultyRowRefusesEverything) {
  struct Case {
    std::string name;
    Table table;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"bad price in row 3", priceList({{"1", "a", "1"}, {"2", "b", "x"}, {"3", "c", "y"}}), "preco invalido na linha 3"},
      {"empty name in row 7", priceList({{"1", "a", "1"}, {"2", "a", "1"}, {"3", "a", "1"}, {"4", "a", "1"}, {"5", "a", "1"}, {"6", " ", "1"}}),
       "linha 7: nome obrigatorio (ate 120 caracteres)"},
      {"negative price", priceList({{"1", "a", "-1"}}), "linha 2: preco deve ser um numero valido maior ou igual a zero"},
      {"row of spaces", priceList({{" ", " ", " "}}), "preco invalido na linha 2"},
      {"no rows", priceList({}), "a importacao deve conter entre 1 e 50000 produtos"},
      {"mapping outside the header", Table{{"a", "b"}, {{"1", "2"}}}, "selecione as colunas de codigo de barras, produto e preco"},
  };
  for (const auto& c : cases) {
    auto got = mapImportProducts(c.table, {0, 1, 2, 3});
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().text(), c.want) << c.name;
  }
}

// The bad rows are kept beside the result, not inside it, because they matter both when the list
// is refused and when it is accepted without them.
struct ReadOutcome {
  util::Result<catalog::PackedProducts> products;
  BadRows badRows;
};
ReadOutcome readCSVProducts(const std::string& csv, BadRowChoice choice) {
  BadRows badRows;
  // The reader hands its rows to the sink, and readProducts turns them into products as they
  // arrive. badRows is filled through the pointer during this call, so it may be moved out only
  // afterwards.
  auto products = readProducts([&](TableSink& sink) { return readCSVTable(csv, sink); }, {0, 1, 2, -1},
                               {choice, &badRows});
  return {std::move(products), std::move(badRows)};
}

std::vector<size_t> rowsOf(const BadRows& badRows) {
  std::vector<size_t> rows;
  for (const auto& fault : badRows.listed) rows.push_back(fault.row);
  return rows;
}

// A bad price on row 4, a row of 129 fields on row 6 (the reader's fault) and an empty name on row 9:
// all three are listed whatever the choice; they refuse the list unless the owner chose to skip them.
TEST(ReadProducts, ListsEveryBadRowAndSkipsThemOnlyWhenChosen) {
  // Each barcode equals its line number, so the barcodes that remain show directly which rows were
  // skipped.
  std::string csv = "codigo;nome;preco\n";
  for (int row = 2; row <= 10; ++row) {
    const std::string code = std::to_string(row);
    if (row == 4) csv += code + ";C;x\n";
    else if (row == 6) csv += code + ";E;1" + std::string(126 * 2, ';') + "\n";
    else if (row == 9) csv += code + "; ;1\n";
    else csv += code + ";Produto;1,50\n";
  }

  // Row 4 comes first in the file, yet row 6 gives the message: too many fields is a fault found
  // by the CSV reader, and that outranks a bad value. The list of bad rows still follows the order
  // of the file.
  auto refused = readCSVProducts(csv, BadRowChoice::RefuseList);
  ASSERT_FALSE(refused.products);
  EXPECT_EQ(refused.products.error().text(), "a linha 6 excede o limite de 128 colunas");  // the reader's verdict first
  EXPECT_EQ(rowsOf(refused.badRows), (std::vector<size_t>{4, 6, 9}));
  EXPECT_EQ(refused.badRows.listed[0].error.text(), "preco invalido na linha 4");
  EXPECT_EQ(refused.badRows.listed[2].error.text(), "linha 9: nome obrigatorio (ate 120 caracteres)");

  auto skipped = readCSVProducts(csv, BadRowChoice::SkipRows);
  ASSERT_TRUE(skipped.products) << skipped.products.error().text();
  std::vector<std::string> barcodes;
  for (const auto& product : *skipped.products) barcodes.emplace_back(product.Barcode);
  EXPECT_EQ(barcodes, (std::vector<std::string>{"2", "3", "5", "7", "8", "10"}));
  EXPECT_EQ(rowsOf(skipped.badRows), (std::vector<size_t>{4, 6, 9}));

  // Skipping never reads past what refuses the file itself.
  auto unreadable = readCSVProducts(csv + "11;\"Sal;1\n", BadRowChoice::SkipRows);
  ASSERT_FALSE(unreadable.products);
  EXPECT_EQ(unreadable.products.error().text(), "arquivo CSV invalido");
  EXPECT_EQ(rowsOf(unreadable.badRows), (std::vector<size_t>{4, 6, 9, 11}));
}

TEST(ReadProducts, ListsTheFirstHundredBadRowsAndCountsTheRest) {
  std::string csv = "codigo;nome;preco\n";
  for (int i = 0; i < 150; ++i) csv += std::to_string(i) + ";Produto;abc\n";
  for (BadRowChoice choice : {BadRowChoice::RefuseList, BadRowChoice::SkipRows}) {
    auto got = readCSVProducts(csv, choice);
    ASSERT_FALSE(got.products);  // skipping every row leaves nothing to import
    // With nothing left to import, SkipRows gives the first row's fault as well, which tells the
    // user more than a message about an empty list.
    EXPECT_EQ(got.products.error().text(), "preco invalido na linha 2");
    EXPECT_EQ(got.badRows.listed.size(), MaxListedBadRows);
    EXPECT_EQ(got.badRows.listed.back().row, 101u);
    EXPECT_EQ(got.badRows.unlisted, 50u);
  }
}

}  // namespace
}  // namespace importdata
