#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "importdata/mapping.h"

namespace importdata {
namespace {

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

Table priceList(std::vector<std::vector<std::string>> rows) {
  return Table{{"codigo", "nome", "preco", "unidade"}, std::move(rows)};
}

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

  auto withoutUnit = mapImportProducts(priceList({{"1", "a", "1", "cx"}}), {0, 1, 2, -1});
  ASSERT_TRUE(withoutUnit);
  EXPECT_EQ((*withoutUnit)[0].Unit, "un");
}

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

}  // namespace
}  // namespace importdata
