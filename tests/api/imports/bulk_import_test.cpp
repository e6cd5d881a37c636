// POST /api/products/import: CSV with named columns or JSON, all or nothing.
#include <string>
#include <vector>

#include "api/api_fixture.h"
#include "importdata/csv_products.h"

namespace api_test {
namespace {

// The server is started before each test, so the tests only send bodies and then look into the
// store.
class BulkImportTest : public ApiTest {
protected:
  void SetUp() override { start(); }

  // An empty contentType sends no Content-Type header at all, which is a case of its own in
  // ContentTypes.
  Reply importBody(const std::string& body, const std::string& contentType = "text/csv") {
    HeaderList headers;
    if (!contentType.empty()) headers.emplace_back("Content-Type", contentType);
    return call("POST", "/api/products/import", body, headers);
  }

  // The one row listed for the search is taken only when its barcode is exactly the one asked;
  // otherwise the answer is nullopt, which the tests read as "not stored".
  std::optional<catalog::Product> product(const std::string& barcode) {
    for (const auto& p : store->ListPage(barcode, 1, 0).Products) {
      if (p.Barcode == barcode) return p;
    }
    return std::nullopt;
  }
};

TEST(NormalizeColumn, MatchesHeadersAsPeopleWriteThem) {
  struct Case {
    std::string header, want;
  };
  // Case, accents, spaces, hyphens and underscores drop out, so three spellings of one heading
  // meet in "codigodebarras". The last pair sets the boundary: "ñ" is not among the folded letters
  // and stays.
  const std::vector<Case> cases = {
      {"Código de Barras", "codigodebarras"}, {"codigo_de-barras", "codigodebarras"}, {"CODIGO DE BARRAS", "codigodebarras"},
      {"Preço", "preco"}, {" ÁÀÃÂ ÉÊ Í ÓÔÕ Ú Ç ", "aaaaeeiooouc"}, {"Descrição", "descricao"}, {"ñ", "ñ"},
  };
  for (const auto& c : cases) EXPECT_EQ(importdata::normalizeColumn(c.header), c.want) << c.header;
}

// A body saved by Excel on Windows (Windows-1252): "Preço" is found and the names keep their accents.
TEST_F(BulkImportTest, AWindows1252BodyKeepsItsAccents) {
  // The literal is split after \xF3 because a hexadecimal escape takes as many digits as follow,
  // and the "d" of "digo" would be read as one.
  Reply reply = importBody("C\xF3" "digo;Produto;Pre\xE7o\r\n7891;Sab\xE3o em p\xF3;9,90\r\n");
  ASSERT_EQ(reply.status, 200) << reply.body;
  ASSERT_TRUE(product("7891"));
  // The single byte E3 became the UTF-8 pair C3 A3, and F3 became C3 B3.
  EXPECT_EQ(product("7891")->Name, "Sab\xC3\xA3o em p\xC3\xB3");
}

TEST_F(BulkImportTest, CSVColumnsByName) {
  // Semicolons separate the columns here, which leaves the comma to the decimals: "R$ 12,90" is
  // read as 12.9.
  Reply accepted = importBody("EAN;Produto;Valor\n789;Cafe;R$ 12,90\n790;Arroz;5\n");
  ASSERT_EQ(accepted.status, 200) << accepted.body;
  EXPECT_EQ(accepted.body, "{\"imported\":2}\n");
  EXPECT_DOUBLE_EQ(product("789")->Price, 12.9);

  // Codigo comes before EAN in the preference list, whatever the order in the file; of Preco and Preço,
  // both "preco", the later column wins; a missing or empty unit is "un".
  ASSERT_EQ(importBody("EAN,Codigo,Nome,Preco,Preço,Unidade\n111,222,Leite,1,2,cx\n111,333,Pao,3,4\n111,444,Ovo,5,6, \n").status, 200);
  EXPECT_FALSE(product("111"));
  EXPECT_DOUBLE_EQ(product("222")->Price, 2);
  EXPECT_EQ(product("222")->Unit, "cx");
  // This row ends before the unit column, while the next one has only a space in it.
  EXPECT_EQ(product("333")->Unit, "un");
  EXPECT_EQ(product("444")->Unit, "un");
}

TEST_F(BulkImportTest, CSVRefusals) {
  const std::string columns = "CSV deve ter as colunas barcode (ou codigo), name (ou nome) e price (ou preco)";
  struct Case {
    std::string name, body, want;
  };
  const std::vector<Case> cases = {
      {"empty", " \n", "o arquivo CSV esta vazio"},
      {"description is not a name", "EAN;Descrição;Valor\n1;a;1\n", columns},
      {"tabs are not detected", "barcode\tname\tprice\n1\ta\t1\n", columns},
      {"header only", "barcode,name,price\n", "o CSV deve conter cabecalho e ao menos um produto"},
      {"parse error", "barcode,name,price\n1,a\"b,1\n", "CSV invalido: parse error on line 2, column 4: bare \" in non-quoted field"},
      {"parse error after a bad row", "barcode,name,price\n1,a,x\n\"2,b,1\n", "CSV invalido: parse error on line 3, column 7: extraneous or missing \" in quoted-field"},
      {"bad price in row 3", "barcode,name,price\n1,a,1\n2,b,x\n3,c,y\n", "preco invalido na linha 3"},
      {"refused product", "barcode,name,price\n1,,1\n", "linha 2: nome obrigatorio (ate 120 caracteres)"},
  };
  for (const auto& c : cases) {
    Reply reply = importBody(c.body);
    EXPECT_EQ(reply.status, 400) << c.name;
    EXPECT_EQ(errorOf(reply), c.want) << c.name;
  }
  EXPECT_EQ(store->Count(), 0);
}

TEST_F(BulkImportTest, CSVProductLimit) {
  std::string body = "barcode,name,price\n";
  // From 0 to 50000 makes 50001 products, one past the limit.
  for (int i = 0; i < 50001; ++i) body += std::to_string(i) + ",p,1\n";
  Reply over = importBody(body);
  EXPECT_EQ(over.status, 400);
  EXPECT_EQ(errorOf(over), "a importacao nao pode exceder 50000 produtos");
  // A faulty row past the limit is still the answer: every row is checked first.
  Reply faulty = importBody(body + "x,p,abc\n");
  EXPECT_EQ(errorOf(faulty), "preco invalido na linha 50003");
  EXPECT_EQ(store->Count(), 0);

  // One byte more than 10 * 1024 * 1024. A blank body would otherwise be called empty, so this
  // text shows that the size is judged first.
  Reply bigBody = importBody(std::string(10485761, ' '));
  EXPECT_EQ(errorOf(bigBody), "arquivo CSV invalido ou maior que 10 MB");
}

TEST_F(BulkImportTest, ContentTypes) {
  const std::string csv = "barcode,name,price\n1,a,1\n";
  // The same product is imported each time, so a barcode already stored is no reason to refuse.
  for (std::string type : {"", "text/csv; charset=utf-8", "TEXT/CSV", " application/csv "}) {
    EXPECT_EQ(importBody(csv, type).status, 200) << type;
  }
  Reply form = importBody(csv, "multipart/form-data; boundary=x");
  EXPECT_EQ(form.status, 415);
  EXPECT_EQ(errorOf(form), "use um arquivo CSV ou uma importacao JSON de produtos");
  Reply get = call("GET", "/api/products/import");
  EXPECT_EQ(get.status, 405);
  EXPECT_EQ(get.header("Allow"), "POST");
}

TEST_F(BulkImportTest, JSONProducts) {
  // The spaces around the first barcode are trimmed, as the lookup of "1" below shows, and its
  // absent unit becomes "un".
  Reply ok = importBody(R"({"products":[{"barcode":" 1 ","name":"Cafe","price":12.9,"updated_at":"2024-01-02T03:04:05Z"},)"
                        R"({"barcode":"2","name":"Leite","price":4,"unit":"l"}]})",
                        "application/json");
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.body, "{\"imported\":2}\n");
  EXPECT_EQ(product("1")->Unit, "un");

  const std::string invalid = "importacao JSON invalida ou maior que 20 MB";
  struct Case {
    std::string name, body, want;
  };
  // Products are counted from 1, with no header line as in CSV. An unknown member is reported even
  // though the list is also empty: the structure is checked before the number of products.
  const std::vector<Case> cases = {
      {"no products", R"({"products":[]})", "a importacao deve conter entre 1 e 50000 produtos"},
      {"absent products", R"({})", "a importacao deve conter entre 1 e 50000 produtos"},
      {"empty name at 3", R"({"products":[{"barcode":"a","name":"a","price":1},{"barcode":"b","name":"b","price":1},{"barcode":"c","name":" ","price":1}]})",
       "produto 3: nome obrigatorio (ate 120 caracteres)"},
      {"price as a string", R"({"products":[{"barcode":"a","name":"a","price":"1"}]})", invalid},
      {"unknown member", R"({"products":[],"id":1})", invalid},
      {"bad date", R"({"products":[{"barcode":"a","name":"a","price":1,"updated_at":"ontem"}]})", invalid},
      {"trailing data", R"({"products":[{"barcode":"a","name":"a","price":1}]} {})", "envie apenas um objeto JSON"},
  };
  for (const auto& c : cases) {
    Reply reply = importBody(c.body, "application/json");
    EXPECT_EQ(reply.status, 400) << c.name;
    EXPECT_EQ(errorOf(reply), c.want) << c.name;
  }
  // The two products of the accepted import are still there, and no refused body added to them.
  EXPECT_EQ(store->Count(), 2);
}

}  // namespace
}  // namespace api_test
