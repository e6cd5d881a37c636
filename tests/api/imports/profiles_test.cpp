// Saved imports: save (which imports at once), list, run and delete.
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <boost/json/serialize.hpp>

#include "api/api_fixture.h"
#include "catalog/sqlite.h"
#include "httpapi/imports/state.h"

namespace api_test {
namespace {

class ProfilesTest : public ApiTest {
protected:
  void SetUp() override { start(); }

  // Writing to a name already used replaces the file, which is how the tests change a source
  // between two runs. Binary mode keeps the size exact, as the size limit case needs.
  std::string writeFile(const std::string& name, const std::string& content) {
    fs::path path = dir / name;
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }
  // The mapping fits the files written here: barcode, name and price in the first three columns,
  // and -1 for a unit the list does not have.
  static std::string fileProfile(const std::string& name, const std::string& source, const std::string& path) {
    boost::json::object profile{{"name", name},
                                {"source", source},
                                {"file_path", path},
                                {"database", boost::json::object{{"type", ""}, {"query", ""}}},
                                {"mapping", boost::json::object{{"barcode", 0}, {"name", 1}, {"price", 2}, {"unit", -1}}}};
    return boost::json::serialize(boost::json::object{{"profile", profile}});
  }
  Reply save(const std::string& body) { return call("POST", "/api/import/profiles", body); }
  // Returns the new id for later runs. The save has also imported the file, so the catalogue is
  // already filled when a test goes on.
  std::string saveOK(const std::string& body) {
    Reply reply = save(body);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return std::string(parsed(reply).as_object().at("id").as_string());
  }
  boost::json::array listed() { return parsed(get("/api/import/profiles")).as_array(); }
  std::string price(const std::string& barcode) {
    auto product = store->ListPage(barcode, 1, 0);
    return product.Products.empty() ? "<none>" : std::to_string(product.Products[0].Price);
  }
  // Opens a connection of its own to the store's database file, to plant rows the API would not
  // produce, such as a profile whose data is broken.
  void raw(const std::string& sql) {
    auto db = catalog::sqlite::Database::open((dir / "tessalvine.db").string());
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->execScript(sql.c_str()));
  }
};

// Prices have a decimal comma, as Brazilian lists do; 8,50 is read as 8.5.
const std::string twoProducts = "codigo;nome;preco\n1;Arroz;10,00\n2;Feijao;8,50\n";

TEST_F(ProfilesTest, SaveImportsAtOnceAndTheListingCarriesNoPassword) {
  std::string path = writeFile("lista.csv", twoProducts);
  // The spaces around the name are deliberate; the listing below expects it without them.
  Reply reply = save(fileProfile("  Fornecedor  ", "csv", path));
  ASSERT_EQ(reply.status, 200) << reply.body;
  auto answer = parsed(reply).as_object();
  EXPECT_TRUE(std::regex_match(std::string(answer.at("id").as_string()), std::regex("[0-9a-f]{32}")));
  EXPECT_EQ(answer.at("imported"), 2);
  EXPECT_EQ(store->Count(), 2);

  // A database source saved with a password: listed without it, and its runs still use it.
  catalog::ImportProfile withPassword;
  // Saved through the store and not through the API, so nothing is imported and the profile needs
  // no real database behind it.
  withPassword.ID = "db1";
  withPassword.Name = "banco";
  withPassword.Source = "database";
  withPassword.Database.Type = "sqlite";
  withPassword.Database.Password = "s3nha";
  ASSERT_TRUE(store->SaveImportProfile({}, withPassword));
  // A profile that has never been run: its data has no last_run at all. The path is serialised as
  // JSON so that backslashes survive; an apostrophe in it would end the SQL string.
  raw(R"(INSERT INTO import_profiles (id, name, data) VALUES ('old', 'antigo', '{"id":"old","name":"antigo","source":"csv",)"
      R"("file_path":)" + boost::json::serialize(boost::json::value(path)) +
      R"(,"database":{"type":"","query":""},"mapping":{"barcode":0,"name":1,"price":2,"unit":-1},)"
      R"("last_imported":0}'))");
  // The data is not valid JSON. By its name "aaa" it would come first, so if it were listed every
  // index below would be off.
  raw("INSERT INTO import_profiles (id, name, data) VALUES ('broken', 'aaa', '{')");

  auto profiles = listed();
  ASSERT_EQ(profiles.size(), 3u);  // ordered by name without case; the broken row left out
  // The order ignores case: a plain byte comparison would put "Fornecedor", with its capital F,
  // ahead of both others.
  EXPECT_EQ(profiles[0].at("name"), "antigo");
  EXPECT_FALSE(profiles[0].as_object().contains("last_run"));  // never run
  EXPECT_EQ(profiles[1].at("name"), "banco");
  EXPECT_FALSE(profiles[1].at("database").as_object().contains("password"));
  EXPECT_EQ(profiles[2].at("name"), "Fornecedor");
  EXPECT_EQ(profiles[2].at("file_path"), boost::json::value(path));
  EXPECT_EQ(profiles[2].at("last_imported"), 2);
  EXPECT_TRUE(profiles[2].as_object().contains("last_run"));
  // The password is left out of the listing only; the stored profile still has it for the next
  // run.
  EXPECT_EQ(store->ImportProfile("db1")->Database.Password, "s3nha");

  // Running the old profile gives it the last_run that the listing lacked before.
  EXPECT_EQ(call("POST", "/api/import/profiles/old/execute").status, 200);
  EXPECT_TRUE(listed()[0].as_object().contains("last_run"));
  // A profile whose data cannot be read counts as not existing.
  EXPECT_EQ(call("POST", "/api/import/profiles/broken/execute").status, 404);
}

TEST_F(ProfilesTest, SaveRefusesWhatCannotBeReadOrMappedAndStoresNothing) {
  const std::string csv = writeFile("lista.csv", twoProducts);
  // On a file system that ignores case this is the same file as lista.csv. Both have the same
  // content, so the cases hold either way.
  const std::string upper = writeFile("LISTA.CSV", twoProducts);
  const std::string badRow = writeFile("ruim.csv", "codigo;nome;preco\n1;A;1\n2;B;2\n3;C;abc\n");
  // A folder with a valid extension passes the check on the name and fails only when it is read,
  // which has its own message.
  fs::create_directories(dir / "pasta.csv");
  // One byte more than 10 MiB.
  const std::string big = writeFile("grande.csv", std::string(10485761, 'a'));
  struct Case {
    std::string body;
    int status;
    std::string message;  // empty: saved
  };
  // Each "ç" takes two bytes in UTF-8, so this name is 80 characters but 160 bytes. It must be
  // accepted, and one more letter refused, which shows that the limit counts characters.
  const std::string name80 = [] {
    std::string s;
    for (int i = 0; i < 80; ++i) s += "ç";
    return s;
  }();
  // The source name must be in lower case, as "CSV" is refused, but a file's extension may be in
  // capitals, as the last case shows. The path ending in .xlsx names a file that does not exist
  // and still gets the message about its ending, so the extension is judged before the file is
  // opened.
  const std::vector<Case> cases = {
      {"{", 400, "configuracao do perfil invalida"},
      {R"({"profile":{"nome":"x"}})", 400, "configuracao do perfil invalida"},
      {fileProfile("   ", "csv", csv), 400, "informe um nome de ate 80 caracteres para a importacao"},
      {fileProfile(name80 + "ç", "csv", csv), 400, "informe um nome de ate 80 caracteres para a importacao"},
      {fileProfile("x", "CSV", csv), 400, "origem de importacao invalida"},
      {fileProfile("x", "csv", "  "), 400, "informe o caminho do arquivo no servidor"},
      {fileProfile("x", "csv", dir.string() + "/lista.xlsx"), 400, "o caminho do arquivo deve terminar em .csv"},
      {fileProfile("x", "csv", dir.string() + "/nada.csv"), 400,
       "nao foi possivel abrir o arquivo no servidor; confira o caminho e as permissoes"},
      {fileProfile("x", "csv", (dir / "pasta.csv").string()), 400, "nao foi possivel ler o arquivo no servidor"},
      {fileProfile("x", "csv", big), 400, "o arquivo no servidor excede 10 MB"},
      {fileProfile("x", "csv", badRow), 400, "preco invalido na linha 4"},
      {fileProfile("x", "xlsx", csv), 400, "o caminho do arquivo deve terminar em .xlsx"},
      {fileProfile(name80, "csv", upper), 200, ""},
  };
  for (const auto& c : cases) {
    Reply reply = save(c.body);
    EXPECT_EQ(reply.status, c.status) << c.body.substr(0, 200) << " " << reply.body;
    if (!c.message.empty()) {
      EXPECT_EQ(errorOf(reply), c.message) << c.body.substr(0, 200);
    }
  }
  auto profiles = listed();
  // Only the final case was accepted; none of the refused ones left a profile behind.
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0].at("name"), boost::json::value(name80));
}

// A run re-reads the source: a fixed price list updates the catalogue; a list that now has a bad row
// changes nothing, not even the profile's last run.
TEST_F(ProfilesTest, RunIsAllOrNothing) {
  std::string path = writeFile("lista.csv", twoProducts);
  std::string id = saveOK(fileProfile("Fornecedor", "csv", path));
  storeSkew = 60;
  // Arroz gets a new price, Sal is new and Feijao is gone from the list.
  writeFile("lista.csv", "codigo;nome;preco\n1;Arroz;11,00\n3;Sal;2,00\n");
  Reply ran = call("POST", "/api/import/profiles/" + id + "/execute");
  ASSERT_EQ(ran.status, 200) << ran.body;
  EXPECT_EQ(ran.body, "{\"imported\":2}\n");
  EXPECT_EQ(price("1"), std::to_string(11.0));
  // Arroz, Sal and also Feijao: a product missing from the new list is not removed.
  EXPECT_EQ(store->Count(), 3);
  // A copy of the whole profile, its last run included, to compare with after the refused run.
  auto before = listed()[0];

  storeSkew = 120;
  writeFile("lista.csv", "codigo;nome;preco\n1;Arroz;99,00\n2;Feijao;x\n");
  Reply refused = call("POST", "/api/import/profiles/" + id + "/execute");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(errorOf(refused), "preco invalido na linha 3");
  EXPECT_EQ(price("1"), std::to_string(11.0));
  EXPECT_EQ(listed()[0], before);

  Reply missing = call("POST", "/api/import/profiles/0123/execute");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(errorOf(missing), "importacao salva nao encontrada");
}

TEST_F(ProfilesTest, DeleteRemovesTheProfileAndItsSchedule) {
  std::string id = saveOK(fileProfile("Fornecedor", "csv", writeFile("lista.csv", twoProducts)));
  // The schedule is kept under the profile's id; the deletion below must take it along, or it
  // would point to an import that no longer exists.
  ASSERT_EQ(call("PUT", "/api/import/schedules/" + id, R"({"frequency":"daily","time":"06:00"})").status, 200);
  Reply deleted = call("DELETE", "/api/import/profiles/" + id);
  EXPECT_EQ(deleted.status, 204);
  EXPECT_EQ(deleted.body, "");
  EXPECT_EQ(get("/api/import/schedules").body, "{}\n");
  EXPECT_EQ(listed().size(), 0u);
  EXPECT_EQ(store->Count(), 2);  // the products stay
  Reply again = call("DELETE", "/api/import/profiles/" + id);
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(errorOf(again), "importacao salva nao encontrada");
}

TEST_F(ProfilesTest, PathsAndMethods) {
  struct Case {
    std::string method, path;
    int status;
    std::string allow;
  };
  // The id "abc" belongs to no profile, yet a wrong method on a known path answers 405 with the
  // methods allowed there, so the method is judged before the profile is looked up. An empty id, a
  // trailing slash or an unknown last part matches no route and gets the plain text 404 instead.
  const std::vector<Case> cases = {
      {"PUT", "/api/import/profiles", 405, "GET, POST"},
      {"GET", "/api/import/profiles/abc", 405, "DELETE"},
      {"POST", "/api/import/profiles/abc", 405, "DELETE"},
      {"GET", "/api/import/profiles/abc/execute", 405, "POST"},
      {"POST", "/api/import/profiles/abc/run", 404, ""},
      {"DELETE", "/api/import/profiles/", 404, ""},
      {"DELETE", "/api/import/profiles/abc/", 404, ""},
      {"POST", "/api/import/profiles/abc/execute/x", 404, ""},
  };
  for (const auto& c : cases) {
    Reply reply = call(c.method, c.path);
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.path;
    // The two refusals differ in form: 405 is a JSON error with an Allow header, 404 is a fixed
    // text body.
    if (c.status == 405) {
      EXPECT_EQ(reply.header("Allow"), c.allow) << c.method << " " << c.path;
      EXPECT_EQ(errorOf(reply), "metodo nao permitido");
    } else {
      EXPECT_EQ(reply.body, "404 page not found\n") << c.method << " " << c.path;
    }
  }
}

}  // namespace
}  // namespace api_test

namespace api_test {
namespace {

// A database source runs its query again at each run; past its time budget the answer is 504.
TEST_F(ProfilesTest, DatabaseSourceRunsItsQueryAndAnswers504PastItsBudget) {
  const std::string source = (dir / "origem.db").string();
  {
    // The connection is closed at the end of the block, before the server opens the same file as
    // its source.
    auto db = catalog::sqlite::Database::open(source);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->execScript("CREATE TABLE precos (codigo TEXT, nome TEXT, preco REAL);"
                               "INSERT INTO precos VALUES ('1', 'Arroz', 10.5), ('2', 'Feijao', 8);"));
  }
  // There is no file_path, since the rows come from the query. The mapping refers to the columns
  // in the order of the SELECT. The password is set only to check below that the listing leaves it
  // out.
  boost::json::object profile{
      {"name", "Banco"},
      {"source", "database"},
      {"database", boost::json::object{{"type", "sqlite"}, {"path", source}, {"password", "segredo"},
                                       {"query", "SELECT codigo, nome, preco FROM precos"}}},
      {"mapping", boost::json::object{{"barcode", 0}, {"name", 1}, {"price", 2}, {"unit", -1}}}};
  // Saving runs the query once and imports its two rows.
  std::string id = saveOK(boost::json::serialize(boost::json::object{{"profile", profile}}));
  EXPECT_EQ(store->Count(), 2);
  EXPECT_FALSE(listed()[0].at("database").as_object().contains("password"));

  // Set directly on the running server: with a budget of zero any query is late, so the timeout is
  // tested without waiting for it.
  app.server->imports->database.budget = std::chrono::milliseconds(0);
  Reply late = call("POST", "/api/import/profiles/" + id + "/execute");
  EXPECT_EQ(late.status, 504);
  // The sentence is fixed text and says 30 seconds even though the budget here is zero.
  EXPECT_EQ(errorOf(late), "a consulta excedeu o tempo limite de 30 segundos");
}

// A 20,000-row list with bad rows on lines 41, 977 and 18,000: the refusal lists all three and writes
// nothing; the owner's choice for one run imports the rest and reports what it left out; a run without
// that choice is all or nothing again.
TEST_F(ProfilesTest, BadRowsAreAllListedAndSkippedOnlyByChoice) {
  std::string csv = "codigo;nome;preco\n";
  for (int line = 2; line <= 20001; ++line) {
    const std::string code = std::to_string(line);
    // The three bad rows fail for different reasons: a price that is not a number, an empty name
    // and a negative price. The refusal must collect the faults of reading and those of the
    // product rules in one list, in file order.
    if (line == 41) csv += code + ";Arroz;dez reais\n";
    else if (line == 977) csv += code + ";;1,00\n";
    else if (line == 18000) csv += code + ";Sal;-2\n";
    else csv += code + ";Produto " + code + ";1,00\n";
  }
  std::string path = writeFile("lista.csv", csv);
  const auto listedRows = boost::json::parse(
      R"j([{"line":41,"reason":"preco invalido na linha 41"},)j"
      R"j({"line":977,"reason":"linha 977: nome obrigatorio (ate 120 caracteres)"},)j"
      R"j({"line":18000,"reason":"linha 18000: preco deve ser um numero valido maior ou igual a zero"}])j");

  Reply refused = save(fileProfile("Fornecedor", "csv", path));
  EXPECT_EQ(refused.status, 400);
  // The headline is the first bad row's reason; the complete list is in bad_rows.
  EXPECT_EQ(errorOf(refused), "preco invalido na linha 41");
  EXPECT_EQ(parsed(refused).at("bad_rows"), listedRows);
  // Three rows fit in the list, so there is no count of further ones.
  EXPECT_FALSE(parsed(refused).as_object().contains("more_bad_rows"));
  EXPECT_EQ(store->Count(), 0);
  EXPECT_TRUE(listed().empty());

  auto body = boost::json::parse(fileProfile("Fornecedor", "csv", path)).as_object();
  // The choice stands beside the profile in the request and not inside it, so it is not saved with
  // the import.
  body["skip_bad_rows"] = true;
  Reply skipped = save(boost::json::serialize(body));
  ASSERT_EQ(skipped.status, 200) << skipped.body;
  auto answer = parsed(skipped).as_object();
  // 20,000 rows less the 3 bad ones. The answer still lists those three, so the owner knows what
  // was left out.
  EXPECT_EQ(answer.at("imported"), 19997);
  EXPECT_EQ(answer.at("skipped"), 3);
  EXPECT_EQ(answer.at("bad_rows"), listedRows);
  EXPECT_EQ(store->Count(), 19997);
  const std::string id(answer.at("id").as_string());
  EXPECT_EQ(listed()[0].at("last_imported"), 19997);

  // The choice was for that run only.
  Reply run = call("POST", "/api/import/profiles/" + id + "/execute");
  EXPECT_EQ(run.status, 400);
  EXPECT_EQ(parsed(run).at("bad_rows"), listedRows);
  Reply chosen = call("POST", "/api/import/profiles/" + id + "/execute", R"({"skip_bad_rows":true})");
  ASSERT_EQ(chosen.status, 200) << chosen.body;
  EXPECT_EQ(parsed(chosen).at("imported"), 19997);
  EXPECT_EQ(parsed(chosen).at("skipped"), 3);
  // An unknown key is refused and not ignored, so a misspelt choice cannot pass unnoticed.
  Reply strange = call("POST", "/api/import/profiles/" + id + "/execute", R"({"skip":true})");
  EXPECT_EQ(strange.status, 400);
}

// Past 100 bad rows the refusal counts the rest; the bulk endpoint lists its bad rows the same way.
TEST_F(ProfilesTest, TheListStopsAtAHundredAndCountsTheRest) {
  std::string csv = "codigo;nome;preco\n";
  for (int i = 0; i < 130; ++i) csv += std::to_string(i) + ";Produto;?\n";
  Reply bulk = call("POST", "/api/products/import", csv, {{"Content-Type", "text/csv"}});
  EXPECT_EQ(bulk.status, 400);
  EXPECT_EQ(errorOf(bulk), "preco invalido na linha 2");
  EXPECT_EQ(parsed(bulk).at("bad_rows").as_array().size(), 100u);
  EXPECT_EQ(parsed(bulk).at("bad_rows").as_array().back().at("line"), 101);
  EXPECT_EQ(parsed(bulk).at("more_bad_rows"), 30);

  // A saved import goes through a different route but must stop and count at the same point.
  Reply saved = save(fileProfile("Fornecedor", "csv", writeFile("lista.csv", csv)));
  EXPECT_EQ(saved.status, 400);
  EXPECT_EQ(parsed(saved).at("more_bad_rows"), 30);
}

}  // namespace
}  // namespace api_test
