// The catalogue export: a CSV or XLSX file that the file import takes back to the same catalogue.
#include <boost/json/serialize.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "api/import_fixture.h"
#include "catalog/packed_products.h"
#include "catalog/sqlite.h"

namespace api_test {
namespace {

class ExportTest : public ApiTest {
protected:
  void SetUp() override {
    httpapi::Config config;
    config.ImportDirectory = (dir / "imports").string();
    start(config);
  }

  // n products with the texts an export must carry unchanged, and prices as typed or read from a price
  // list (the double nearest a decimal of a few digits, which a spreadsheet's 15 digits keep exactly).
  void seed(int n) {
    const char* units[] = {"un", "kg", "cx c/ 12", "L"};
    std::vector<catalog::Product> products;
    for (int i = 0; i < n; ++i) {
      std::string number = std::to_string(i);
      products.push_back({.Barcode = (i % 3 == 0 ? "00" : "789") + number,
                          .Name = (i % 2 == 0 ? "Café; \"extra\" nº " : "Feijão\npreto ") + number,
                          .Price = i % 5 == 0 ? i / 1000.0 : (i * 7 % 100000) / 100.0,
                          .Unit = units[i % 4], .UpdatedAt = {}});
    }
    ASSERT_TRUE(store->Import(catalog::PackedProducts(products)));
  }

  std::vector<catalog::Product> catalogue() { return store->ListPage("", -1, 0).Products; }

  // Empties the catalogue from another connection, as a database tool would.
  void wipe() {
    auto db = catalog::sqlite::Database::open((dir / "tessalvine.db").string());
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->execScript("DELETE FROM products"));
  }

  static void expectSameCatalogue(const std::vector<catalog::Product>& got, const std::vector<catalog::Product>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      ASSERT_EQ(got[i].Barcode, want[i].Barcode) << i;
      ASSERT_EQ(got[i].Name, want[i].Name) << i;
      ASSERT_EQ(got[i].Price, want[i].Price) << want[i].Barcode;
      ASSERT_EQ(got[i].Unit, want[i].Unit) << want[i].Barcode;
    }
  }

  Reply upload(const std::string& route, const FormFile& file, const std::vector<std::pair<std::string, std::string>>& fields = {}) {
    return call("POST", route, multipartBody(fields, {{"file", file}}), multipartType());
  }
};

const std::vector<std::pair<std::string, std::string>> exportedColumns = {
    {"barcode", "0"}, {"name", "1"}, {"price", "2"}, {"unit", "3"}};

TEST_F(ExportTest, CSVOf50000ProductsImportsBackToTheSameCatalogue) {
  seed(50000);
  const auto before = catalogue();
  Reply csv = get("/api/export/csv");
  ASSERT_EQ(csv.status, 200) << csv.body;
  EXPECT_EQ(csv.header("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_EQ(csv.header("Content-Disposition"), "attachment; filename=\"produtos.csv\"");

  wipe();
  // The panel's way: stage the file, then save an import with the columns it guessed from the headers.
  Reply staged = upload("/api/import/file/stage", {"produtos.csv", csv.body});
  ASSERT_EQ(staged.status, 200) << staged.body;
  EXPECT_EQ(parsed(staged).at("headers"), boost::json::parse(R"(["Código de barras","Produto","Preço","Unidade"])"));
  boost::json::object profile{{"name", "Exportado"},
                              {"source", "csv"},
                              {"file_path", parsed(staged).at("path")},
                              {"database", boost::json::object{{"type", ""}, {"query", ""}}},
                              {"mapping", boost::json::object{{"barcode", 0}, {"name", 1}, {"price", 2}, {"unit", 3}}}};
  Reply saved = call("POST", "/api/import/profiles", boost::json::serialize(boost::json::object{{"profile", profile}}));
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(parsed(saved).at("imported"), 50000);
  expectSameCatalogue(catalogue(), before);
}

TEST_F(ExportTest, XLSXOf50000ProductsImportsBackToTheSameCatalogue) {
  seed(50000);
  const auto before = catalogue();
  Reply xlsx = get("/api/export/xlsx");
  ASSERT_EQ(xlsx.status, 200) << xlsx.body;
  EXPECT_EQ(xlsx.header("Content-Type"), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  EXPECT_EQ(xlsx.header("Content-Disposition"), "attachment; filename=\"produtos.xlsx\"");
  // The writer's temporary files are gone with the answer.
  EXPECT_TRUE(fs::is_empty(dir / "imports"));

  // Against the catalogue it came from, a dry run finds nothing to change.
  Reply dry = upload("/api/import/file/execute?dry_run=1", {"produtos.xlsx", xlsx.body}, exportedColumns);
  ASSERT_EQ(dry.status, 200) << dry.body;
  const boost::json::value changes = parsed(dry).at("changes");
  EXPECT_EQ(changes.at("unchanged"), 50000) << boost::json::serialize(changes);

  wipe();
  Reply imported = upload("/api/import/file/execute", {"produtos.xlsx", xlsx.body}, exportedColumns);
  ASSERT_EQ(imported.status, 200) << imported.body;
  EXPECT_EQ(parsed(imported).at("imported"), 50000);
  expectSameCatalogue(catalogue(), before);
}

TEST_F(ExportTest, ASearchExportsItsMatchesOnly) {
  ASSERT_TRUE(store->Import(catalog::PackedProducts{{.Barcode = "1", .Name = "Arroz", .Price = 5, .Unit = "kg", .UpdatedAt = {}},
                                                   {.Barcode = "2", .Name = "Feijão", .Price = 7.5, .Unit = "kg", .UpdatedAt = {}},
                                                   {.Barcode = "3", .Name = "Arroz integral", .Price = 6.25, .Unit = "kg", .UpdatedAt = {}}}));
  Reply csv = get("/api/export/csv?q=arroz");
  ASSERT_EQ(csv.status, 200);
  EXPECT_EQ(csv.body, "\xEF\xBB\xBF" "Código de barras;Produto;Preço;Unidade\r\n1;Arroz;5;kg\r\n3;Arroz integral;6,25;kg\r\n");
  Reply none = get("/api/export/xlsx?q=nada");
  ASSERT_EQ(none.status, 200);
  EXPECT_EQ(errorOf(upload("/api/import/file/preview", {"vazio.xlsx", none.body})),
            "a primeira aba precisa ter um cabecalho e pelo menos um produto");
}

TEST_F(ExportTest, RefusalsAndTheGuard) {
  // The work folder cannot be made: a file stands where it should be.
  std::ofstream(dir / "imports") << "x";
  Reply failed = get("/api/export/xlsx");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(errorOf(failed), "nao foi possivel exportar os produtos");
  EXPECT_EQ(call("POST", "/api/export/csv").status, 405);

  httpapi::Config config;
  config.ProtectAdmin = true;
  restart(config);
  for (auto target : {"/api/export/csv", "/api/export/xlsx"}) EXPECT_EQ(get(target).status, 401) << target;
}

}  // namespace
}  // namespace api_test
