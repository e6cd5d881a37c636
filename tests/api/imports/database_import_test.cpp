// POST /api/import/database/preview and /execute, with a SQLite file as the source.
#include <boost/json/serialize.hpp>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "api/api_fixture.h"
#include "httpapi/imports/state.h"

namespace api_test {
namespace {

// The source is a real SQLite file in the test's folder, separate from the store that the imports
// write to. Its tables are named in the queries of the tests.
class DatabaseImportTest : public ApiTest {
protected:
  // A failed ASSERT here keeps the test's body from running against a source that is only half
  // built.
  void SetUp() override {
    source = dir / "origem.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(source.string().c_str(), &db), SQLITE_OK);
    // Each table serves a different outcome. The first has a NULL unit, which is allowed, and the
    // second a NULL price, which is not. The third has 50001 rows, one past the import limit, and
    // each price equals its row number, so a condition on the price selects an exact number of
    // rows.
    const char* setup =
        "CREATE TABLE produtos (codigo TEXT, nome TEXT, preco REAL, unidade TEXT);"
        "INSERT INTO produtos VALUES ('789', 'Café', 1234567.5, NULL), ('790', 'Açúcar', 4.99, 'kg');"
        "CREATE TABLE sem_preco (codigo TEXT, nome TEXT, preco REAL);"
        "INSERT INTO sem_preco VALUES ('791', 'Arroz', 5), ('792', 'Feijao', NULL);"
        "CREATE TABLE muitos (codigo TEXT, nome TEXT, preco REAL);"
        "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 50001) "
        "INSERT INTO muitos SELECT 'm' || n, 'produto ' || n, n FROM s;";
    ASSERT_EQ(sqlite3_exec(db, setup, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    // Closed before the server starts, so that the test holds no handle on the file the server
    // opens.
    sqlite3_close(db);
    start();
  }

  // The path and the query go through the JSON serializer because either may hold quotes or
  // backslashes, which would break the surrounding text.
  std::string config(const std::string& query) const {
    return R"({"type":"sqlite","path":)" + boost::json::serialize(boost::json::value(source.string())) +
           R"(,"query":)" + boost::json::serialize(boost::json::value(query)) + "}";
  }
  Reply preview(const std::string& query) {
    return call("POST", "/api/import/database/preview", R"({"database":)" + config(query) + "}");
  }
  // The mapping gives column positions in the query's result, counted from 0; a unit of -1 means
  // that the query has no such column.
  Reply execute(const std::string& query, const std::string& mapping = R"({"barcode":0,"name":1,"price":2,"unit":3})") {
    return call("POST", "/api/import/database/execute",
                R"({"database":)" + config(query) + R"(,"mapping":)" + mapping + "}");
  }
  // The page of 100000 is larger than what these tests store, at most 50002 products, so its size
  // is the full count.
  size_t productCount() { return store->ListPage("", 100000, 0).Products.size(); }

  fs::path source;
};

TEST_F(DatabaseImportTest, PreviewShowsTheFirstRowsOnly) {
  // Outer spaces and a lower-case "select" are accepted. The ORDER BY fixes the row order, which
  // the comparison of the whole body needs.
  Reply small = preview("  select codigo, nome, preco, unidade from produtos order by codigo  ");
  ASSERT_EQ(small.status, 200) << small.body;
  // The preview shows values as text: a large REAL appears with an exponent and a NULL as an empty
  // string.
  EXPECT_EQ(small.body,
            "{\"headers\":[\"codigo\",\"nome\",\"preco\",\"unidade\"],\"rows\":[[\"789\",\"Café\",\"1.2345675e+06\",\"\"],"
            "[\"790\",\"Açúcar\",\"4.99\",\"kg\"]],\"count\":2}\n");

  Reply many = preview("SELECT codigo FROM muitos");
  ASSERT_EQ(many.status, 200) << many.body;
  auto answer = boost::json::parse(many.body).as_object();
  // The count is that of the rows shown, not of the 50001 in the table.
  EXPECT_EQ(answer.at("count").as_int64(), 10);
  EXPECT_EQ(answer.at("rows").as_array().size(), 10u);
}

TEST_F(DatabaseImportTest, ExecuteImportsEveryRowOrNone) {
  Reply imported = execute("SELECT codigo, nome, preco, unidade FROM produtos");
  ASSERT_EQ(imported.status, 200) << imported.body;
  EXPECT_EQ(imported.body, "{\"imported\":2}\n");
  auto coffee = store->ListPage("789", 1, 0).Products;
  // ASSERT guards the indexing below, which needs a row to be there.
  ASSERT_EQ(coffee.size(), 1u);
  EXPECT_DOUBLE_EQ(coffee[0].Price, 1234567.5);
  EXPECT_EQ(coffee[0].Unit, "un");  // a NULL unit

  Reply nullPrice = execute("SELECT codigo, nome, preco FROM sem_preco", R"({"barcode":0,"name":1,"price":2,"unit":-1})");
  EXPECT_EQ(nullPrice.status, 400);
  EXPECT_EQ(nullPrice.body,
            "{\"bad_rows\":[{\"line\":3,\"reason\":\"preco invalido na linha 3\"}],\"error\":\"preco invalido na linha 3\"}\n");
  // The table exceeds the limit by a single row.
  Reply tooMany = execute("SELECT codigo, nome, preco FROM muitos", R"({"barcode":0,"name":1,"price":2,"unit":-1})");
  EXPECT_EQ(tooMany.status, 400);
  EXPECT_EQ(tooMany.body, "{\"error\":\"a consulta excede o limite de 50000 linhas\"}\n");
  EXPECT_EQ(productCount(), 2u);  // neither refused import wrote a row

  // Exactly 50000 rows, the largest import accepted.
  Reply all = execute("SELECT codigo, nome, preco FROM muitos WHERE preco <= 50000",
                      R"({"barcode":0,"name":1,"price":2,"unit":-1})");
  ASSERT_EQ(all.status, 200) << all.body;
  EXPECT_EQ(all.body, "{\"imported\":50000}\n");
}

TEST_F(DatabaseImportTest, Refusals) {
  const std::string missing = R"({"type":"sqlite","path":)" +
                              boost::json::serialize(boost::json::value((dir / "nao-existe.db").string())) +
                              R"(,"query":"SELECT 1"})";
  struct Case {
    std::string name, path, body;
    int status;
    std::string error;
  };
  // The mapping with column 130 names a file that does not exist, yet the answer is about the
  // columns, so this check comes before the source is opened. The next mapping points to column 2
  // of a result that has only 0 and 1, which cannot be known until the query's columns are. A
  // missing file and an unreachable server share one general text.
  const std::vector<Case> cases = {
      {"preview not JSON", "/api/import/database/preview", "{", 400, "configuracao da base de dados invalida"},
      {"preview unknown member", "/api/import/database/preview", R"({"database":{"type":"sqlite"},"x":1})", 400,
       "configuracao da base de dados invalida"},
      {"execute not JSON", "/api/import/database/execute", "[]", 400, "configuracao da importacao invalida"},
      {"not a SELECT", "/api/import/database/preview", R"({"database":{"type":"sqlite","query":"DELETE FROM t"}})", 400,
       "somente consultas SELECT sao permitidas"},
      {"comment", "/api/import/database/preview", R"({"database":{"type":"sqlite","query":"SELECT 1 -- x"}})", 400,
       "a consulta deve conter apenas um SELECT sem comentarios"},
      {"missing file", "/api/import/database/preview", R"({"database":)" + missing + "}", 400,
       "nao foi possivel conectar a base de dados; verifique a origem e as credenciais"},
      {"mapping past the columns, before connecting", "/api/import/database/execute",
       R"({"database":)" + missing + R"(,"mapping":{"barcode":130,"name":1,"price":2,"unit":-1}})", 400,
       "selecione as colunas de codigo de barras, produto e preco"},
      {"mapping past the result", "/api/import/database/execute",
       R"({"database":)" + config("SELECT codigo, nome FROM produtos") + R"(,"mapping":{"barcode":0,"name":1,"price":2,"unit":-1}})",
       400, "selecione as colunas de codigo de barras, produto e preco"},
      {"network source unreachable", "/api/import/database/preview",
       R"({"database":{"type":"mysql","host":"127.0.0.1","port":1,"database":"loja","user":"leitor","password":"segredo-123","query":"SELECT 1"}})",
       400, "nao foi possivel conectar a base de dados; verifique a origem e as credenciais"},
  };
  for (const auto& c : cases) {
    Reply r = call("POST", c.path, c.body);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.body, "{\"error\":\"" + c.error + "\"}\n") << c.name;
  }
  // The password sent in the last case must not reach the log, not even with the connection
  // failure. The log is read after the loop, so it covers the other cases too.
  for (const auto& line : logs()) EXPECT_EQ(line.find("segredo-123"), std::string::npos) << line;

}

TEST_F(DatabaseImportTest, OtherMethodsAreRefused) {
  for (const std::string path : {"/api/import/database/preview", "/api/import/database/execute"}) {
    Reply get = call("GET", path);
    EXPECT_EQ(get.status, 405) << path;
    EXPECT_EQ(get.header("Allow"), "POST") << path;
  }
}

TEST_F(DatabaseImportTest, PastTheRequestBudgetIsATimeOut) {
  // Shortened before the request so that the test need not wait for the usual budget. The answer
  // still speaks of 30 seconds because its text does not follow this value.
  app.server->imports->database.budget = std::chrono::milliseconds(300);
  // Joining the table with itself gives 50001 * 50001, about 2.5 billion pairs to count, far more
  // than 300 milliseconds allow.
  Reply slow = preview("SELECT count(*) FROM muitos a, muitos b");
  EXPECT_EQ(slow.status, 504);
  EXPECT_EQ(slow.body, "{\"error\":\"a consulta excedeu o tempo limite de 30 segundos\"}\n");
}

}  // namespace
}  // namespace api_test
