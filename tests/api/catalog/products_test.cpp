// The panel's catalogue endpoints.
#include <string>
#include <vector>

#include "api/api_fixture.h"
#include "catalog/sqlite.h"

namespace api_test {
namespace {

// Drives the panel's product endpoints over HTTP and checks the answers against the store behind
// them. Tests fill the catalogue with seed, with requests or by direct upserts, then compare
// paging, validation, overwriting, deletion, failure logging and accent-blind search with expected
// values. They count on starting from an empty catalogue, since several assert the exact number of
// rows.
class ProductsTest : public ApiTest {
protected:
  void SetUp() override { start(); }

  void seed(int count) {
    catalog::PackedProducts products;
    for (int i = 0; i < count; ++i) {
      char barcode[16];
      // Zero padding makes text order equal number order, so the paging test can name the first
      // barcode of a page: with 50 a page, page 2 starts at 00050.
      std::snprintf(barcode, sizeof barcode, "%05d", i);
      products.add(barcode, std::string("Produto ") + barcode, 1.25, "un");
    }
    ASSERT_TRUE(store->Import(products));
  }
};

TEST_F(ProductsTest, EmptyCatalogueHasOneEmptyPage) {
  EXPECT_EQ(get("/api/products").body, "{\"items\":[],\"total\":0,\"page\":1,\"page_size\":50,\"pages\":1}\n");
}

TEST_F(ProductsTest, PagingBounds) {
  seed(120);
  struct Case {
    std::string query;
    int64_t page, pageSize, pages, items;
    std::string first;
    int64_t total = 120;
  } cases[] = {
      {"", 1, 50, 3, 50, "00000"},
      {"page_size=0", 1, 50, 3, 50, "00000"},
      {"page_size=-5", 1, 50, 3, 50, "00000"},
      {"page_size=abc", 1, 50, 3, 50, "00000"},
      {"page_size=1000", 1, 200, 1, 120, "00000"},
      {"page=0", 1, 50, 3, 50, "00000"},
      {"page=%2B2", 2, 50, 3, 50, "00050"},
      {"page=999", 3, 50, 3, 20, "00100"},
      {"page=9223372036854775807", 3, 50, 3, 20, "00100"},
      {"page=99999999999999999999", 1, 50, 3, 50, "00000"},
      {"page=2&page_size=7", 2, 7, 18, 7, "00007"},
      {"q=0011&page_size=5", 1, 5, 3, 5, "00011", 11},
  };
  // A page_size that is zero, negative or not a number falls back to 50, and a large one is cut to
  // 200. A page past the end becomes the last one: the largest int64 still lands on page 3, but a
  // number too long for it counts as page 1. With 7 a page, 120 rows need 18 pages. The search
  // 0011 matches 00011 and 00110 to 00119, so 11 rows and 3 pages of 5.
  for (const auto& c : cases) {
    auto page = parsed(get("/api/products?" + c.query)).as_object();
    EXPECT_EQ(page.at("page").as_int64(), c.page) << c.query;
    EXPECT_EQ(page.at("page_size").as_int64(), c.pageSize) << c.query;
    EXPECT_EQ(page.at("pages").as_int64(), c.pages) << c.query;
    EXPECT_EQ(page.at("total").as_int64(), c.total) << c.query;
    // Stops the test on a mismatch, because the next line reads the first item and an empty array
    // has none.
    ASSERT_EQ(static_cast<int64_t>(page.at("items").as_array().size()), c.items) << c.query;
    EXPECT_EQ(page.at("items").as_array()[0].at("barcode").as_string(), c.first) << c.query;
  }
}

TEST_F(ProductsTest, ValidationOnCreate) {
  // Two bytes per letter tell characters from bytes: 120 of them (240 bytes) pass as a name, while
  // 40 (80 bytes) are refused as a barcode, though 40 is below 64.
  std::string accented120, accented40;
  for (int i = 0; i < 120; ++i) accented120 += "\xc3\xa1";
  for (int i = 0; i < 40; ++i) accented40 += "\xc3\xa9";
  // Joins the pieces without escaping, so a case can pass a bare number as the price or a JSON
  // escape in the text: the barcode with the escaped t decodes to one holding a tab.
  auto body = [](const std::string& barcode, const std::string& name, const std::string& price = "2.5",
                 const std::string& unit = "") {
    return R"({"barcode":")" + barcode + R"(","name":")" + name + R"(","price":)" + price + R"(,"unit":")" + unit + "\"}";
  };
  struct Case {
    std::string body;
    int status;
    std::string error;
  } cases[] = {
      {body(std::string(64, '1'), "Arroz"), 201, ""},
      {body(std::string(65, '1'), "Arroz"), 400, "codigo de barras obrigatorio (ate 64 caracteres)"},
      {body(accented40, "Arroz"), 400, "codigo de barras obrigatorio (ate 64 caracteres)"},
      {body("a\\tb", "Arroz"), 400, "codigo de barras obrigatorio (ate 64 caracteres)"},
      {body("2", accented120), 201, ""},
      {body("3", accented120 + "a"), 400, "nome obrigatorio (ate 120 caracteres)"},
      {body("4", "Arroz", "-0.01"), 400, "preco deve ser um numero valido maior ou igual a zero"},
      {body("5", "Arroz", "1", "1234567890123"), 400, "unidade deve ter ate 12 caracteres"},
      {R"({"barcode":"6","name":"Arroz","price":1,"id":6})", 400, "JSON invalido ou maior que 1 MB"},
  };
  for (const auto& c : cases) {
    Reply reply = call("POST", "/api/products", c.body);
    EXPECT_EQ(reply.status, c.status) << c.body;
    if (c.status == 400) {
      EXPECT_EQ(errorOf(reply), c.error) << c.body;
    }
  }
  // Only the 64-digit barcode and barcode 2 were accepted; a refused body leaves no row.
  EXPECT_EQ(store->Count(), 2);
}

// Spaces around the barcode are trimmed, a blank unit becomes un, the price keeps its third
// decimal, and a client's updated_at is accepted but not used.
TEST_F(ProductsTest, CreateNormalisesAndOverwrites) {
  Reply created = call("POST", "/api/products",
                       R"({"barcode":" 789 ","name":"Feijao","price":7.999,"unit":"   ","updated_at":"2001-01-01T00:00:00Z"})");
  EXPECT_EQ(created.status, 201);
  auto product = parsed(created).as_object();
  EXPECT_EQ(product.at("barcode").as_string(), "789");
  EXPECT_EQ(product.at("unit").as_string(), "un");
  EXPECT_EQ(product.at("price").as_double(), 7.999);
  EXPECT_NE(product.at("updated_at").as_string(), "2001-01-01T00:00:00Z");

  // Posting an existing barcode replaces that product and still answers 201, so the count stays at
  // 1.
  EXPECT_EQ(call("POST", "/api/products", R"({"barcode":"789","name":"Feijao preto","price":8})").status, 201);
  EXPECT_EQ(store->Count(), 1);
  EXPECT_EQ(store->ListPage("789", 1, 0).Products.at(0).Name, "Feijao preto");
}

// The barcode in the body loses to the one in the path: 00001 changes and 00000 stays. A PUT to an
// unknown barcode creates the product and answers 200, not 201, which takes the count from 2 to 3.
TEST_F(ProductsTest, UpdateUsesTheBarcodeOfThePath) {
  seed(2);
  Reply updated = call("PUT", "/api/products/00001", R"({"barcode":"00000","name":"Novo","price":3})");
  EXPECT_EQ(updated.status, 200);
  EXPECT_EQ(parsed(updated).at("barcode").as_string(), "00001");
  EXPECT_EQ(store->ListPage("00001", 1, 0).Products.at(0).Name, "Novo");
  EXPECT_EQ(store->ListPage("00000", 1, 0).Products.at(0).Name, "Produto 00000");
  EXPECT_EQ(call("PUT", "/api/products/novo", R"({"name":"Criado","price":1})").status, 200);
  EXPECT_EQ(store->Count(), 3);
}

TEST_F(ProductsTest, DeleteAndPerItemRules) {
  seed(1);
  ASSERT_EQ(call("POST", "/api/products", R"({"barcode":"a/b","name":"Barra","price":1})").status, 201);
  // Run in order: the second DELETE gets 404 because the first, with its encoded spaces trimmed,
  // has already removed 00000. An encoded slash belongs to the barcode, while a plain one splits
  // the path. A barcode that is blank after trimming gets the same answer as an unknown route.
  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* body;
  } cases[] = {
      {"DELETE", "/api/products/%2000000%20", 204, ""},
      {"DELETE", "/api/products/00000", 404, "{\"error\":\"produto nao encontrado\"}\n"},
      {"DELETE", "/api/products/a/b", 404, "404 page not found\n"},
      {"DELETE", "/api/products/a%2Fb", 204, ""},
      {"DELETE", "/api/products/%20", 404, "404 page not found\n"},
      {"GET", "/api/products/", 404, "404 page not found\n"},
      {"GET", "/api/products/00000", 405, "{\"error\":\"metodo nao permitido\"}\n"},
  };
  for (const auto& c : cases) {
    Reply reply = call(c.method, c.target);
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(reply.body, c.body) << c.method << " " << c.target;
  }
  EXPECT_EQ(call("GET", "/api/products/00000").header("Allow"), "PUT, DELETE");
  EXPECT_EQ(call("DELETE", "/api/products").header("Allow"), "GET, POST");
}

TEST_F(ProductsTest, StoreFailuresAreLoggedWithTheBarcode) {
  seed(1);
  // Opened after seed, since the triggers would refuse its inserts too. They live in the database
  // file, so they also apply to the store's own connection and make its writes fail on demand.
  auto raw = catalog::sqlite::Database::open((dir / "tessalvine.db").string());
  ASSERT_TRUE(raw);
  ASSERT_TRUE(raw->execScript(
      "CREATE TRIGGER refuse_insert BEFORE INSERT ON products BEGIN SELECT RAISE(ABORT, 'disk full'); END;"
      "CREATE TRIGGER refuse_delete BEFORE DELETE ON products BEGIN SELECT RAISE(ABORT, 'disk full'); END;"));
  Reply save = call("POST", "/api/products", R"({"barcode":"x\"1","name":"Arroz","price":1})");
  EXPECT_EQ(save.status, 500);
  EXPECT_EQ(errorOf(save), "nao foi possivel salvar o produto");
  Reply remove = call("DELETE", "/api/products/00000");
  EXPECT_EQ(remove.status, 500);
  EXPECT_EQ(errorOf(remove), "nao foi possivel remover o produto");
  auto lines = logs();
  auto logged = [&](const std::string& text) {
    for (const auto& line : lines) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  };
  // The barcode is logged in quotes with its inner quote escaped. The match ends after the colon,
  // so the wording of the database error is left open.
  EXPECT_TRUE(logged(R"(save product "x\"1": )"));
  EXPECT_TRUE(logged(R"(delete product "00000": )"));
}

// ignore_accents: letters match without case or accents; without it, the search as it always was.
TEST_F(ProductsTest, SearchIgnoringAccents) {
  for (const char* name : {"Café torrado", "Açúcar refinado", "PÃO DE QUEIJO", "Maçã Gala", "Feijão carioca",
                           "Cafeteira", "Pêssego em calda", "Óleo de soja"}) {
    ASSERT_TRUE(store->Upsert(catalog::Product{std::string("b") + name, name, 1, "un", {}}));
  }
  struct Case {
    const char* query;  // already percent-encoded
    std::vector<std::string> names;
  } cases[] = {
      {"cafe", {"Cafeteira", "Café torrado"}},  // in list order: "t" sorts before "é"
      {"CAFE", {"Cafeteira", "Café torrado"}},
      {"caf%C3%A9", {"Cafeteira", "Café torrado"}},
      {"acucar", {"Açúcar refinado"}},
      {"A%C3%87UCAR", {"Açúcar refinado"}},  // AÇUCAR
      {"pao+de", {"PÃO DE QUEIJO"}},
      {"maca", {"Maçã Gala"}},
      {"MA%C3%87%C3%83", {"Maçã Gala"}},  // MAÇÃ
      {"feijao", {"Feijão carioca"}},
      {"pessego", {"Pêssego em calda"}},
      {"oleo", {"Óleo de soja"}},
      {"chocolate", {}},
  };
  for (const Case& c : cases) {
    Reply reply = get(std::string("/api/products?ignore_accents=1&q=") + c.query);
    ASSERT_EQ(reply.status, 200);
    const auto page = parsed(reply);
    std::vector<std::string> names;
    for (const auto& item : page.at("items").as_array()) names.emplace_back(item.at("name").as_string());
    EXPECT_EQ(names, c.names) << c.query;
    EXPECT_EQ(page.at("total").as_int64(), static_cast<int64_t>(c.names.size())) << c.query;
  }
  EXPECT_EQ(parsed(get("/api/products?q=cafe")).at("total").as_int64(), 1);  // Cafeteira only
  // A value of 0 switches the option off just as leaving it out does, and then a plain c no longer
  // matches ç.
  EXPECT_EQ(parsed(get("/api/products?q=acucar&ignore_accents=0")).at("total").as_int64(), 0);
}

}  // namespace
}  // namespace api_test
