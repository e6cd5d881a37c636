// An exported catalogue read back by the file import's own readers gives the same products.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "exportdata/catalog_export.h"
#include "importdata/csv_table.h"
#include "importdata/excel.h"
#include "importdata/mapping.h"
#include "util/random.h"

namespace exportdata {
namespace {

namespace fs = std::filesystem;

// Texts a spreadsheet or a CSV reader could bend (the separator, quotes, line breaks, accents, leading
// zeros, what looks like a formula or a number) and prices with up to 15 significant digits.
const std::vector<catalog::Product> awkward = {
    {.Barcode = "7891234567895", .Name = "Café torrado 500 g", .Price = 4.99, .Unit = "un", .UpdatedAt = {}},
    {.Barcode = "0012345", .Name = "Arroz; tipo 1", .Price = 0, .Unit = "kg", .UpdatedAt = {}},
    {.Barcode = "ABC-1/2", .Name = "Sabão \"em pó\"", .Price = 0.1, .Unit = "cx c/ 12", .UpdatedAt = {}},
    {.Barcode = "42", .Name = "Linha 1\nLinha 2", .Price = 1.234, .Unit = "m", .UpdatedAt = {}},
    {.Barcode = "=1+1", .Name = "=SOMA(A1:A2)", .Price = 1234567.89, .Unit = "un", .UpdatedAt = {}},
    {.Barcode = "1e5", .Name = "00123", .Price = 12345678901.2345, .Unit = "ÇÃO", .UpdatedAt = {}},
    {.Barcode = "x", .Name = "Preço mínimo", .Price = 0.000001, .Unit = "g", .UpdatedAt = {}},
};

// The products of a table through the import's mapping, with the exported columns.
std::vector<catalog::Product> imported(const util::Result<importdata::Table>& table) {
  EXPECT_TRUE(table) << table.error().text();
  if (!table) return {};
  EXPECT_EQ(table->Headers, std::vector<std::string>({"Código de barras", "Produto", "Preço", "Unidade"}));
  auto products = importdata::mapImportProducts(*table, {.Barcode = 0, .Name = 1, .Price = 2, .Unit = 3});
  EXPECT_TRUE(products) << products.error().text();
  std::vector<catalog::Product> out;
  if (!products) return out;
  for (const auto& p : *products) {
    out.push_back({.Barcode = std::string(p.Barcode), .Name = std::string(p.Name), .Price = p.Price, .Unit = std::string(p.Unit), .UpdatedAt = {}});
  }
  return out;
}

void expectSameProducts(const std::vector<catalog::Product>& got, const std::vector<catalog::Product>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].Barcode, want[i].Barcode) << i;
    EXPECT_EQ(got[i].Name, want[i].Name) << i;
    EXPECT_EQ(got[i].Price, want[i].Price) << i << ": " << want[i].Name;
    EXPECT_EQ(got[i].Unit, want[i].Unit) << i;
  }
}

TEST(CatalogCSV, ReadsBackAsTheSameProducts) {
  std::string csv = catalogCSV(awkward);
  // What Excel in Portuguese needs: the mark for UTF-8, ";" and the decimal comma without grouping.
  EXPECT_TRUE(csv.starts_with("\xEF\xBB\xBF" "Código de barras;Produto;Preço;Unidade\r\n")) << csv;
  EXPECT_NE(csv.find("\r\n7891234567895;Café torrado 500 g;4,99;un\r\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\r\n=1+1;=SOMA(A1:A2);1234567,89;un\r\n"), std::string::npos) << csv;
  expectSameProducts(imported(importdata::readCSVTable(csv)), awkward);

  // Doubles that need 17 digits survive the CSV too.
  std::vector<catalog::Product> exact = {{.Barcode = "1", .Name = "a", .Price = 0.1 + 0.2, .Unit = "un", .UpdatedAt = {}},
                                         {.Barcode = "2", .Name = "b", .Price = 1e15 + 0.125, .Unit = "un", .UpdatedAt = {}}};
  expectSameProducts(imported(importdata::readCSVTable(catalogCSV(exact))), exact);
}

TEST(CatalogXLSX, ReadsBackAsTheSameProductsAndLeavesNoFile) {
  const fs::path folder = fs::temp_directory_path() / ("vantelora-export-" + util::randomHex(8).value());
  fs::create_directories(folder);
  auto workbook = catalogXLSX(awkward, folder);
  ASSERT_TRUE(workbook) << workbook.error().text();
  EXPECT_TRUE(fs::is_empty(folder));
  expectSameProducts(imported(importdata::ReadExcel(*workbook)), awkward);

  EXPECT_FALSE(catalogXLSX(awkward, folder / "missing"));
  fs::remove_all(folder);
}

}  // namespace
}  // namespace exportdata
