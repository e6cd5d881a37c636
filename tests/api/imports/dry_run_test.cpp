// The dry run of every kind of import, its confirmation and cancellation, and a saved import's new file.
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <boost/json/serialize.hpp>

#include "api/import_fixture.h"
#include "unit/importdata/xlsx_fixture.h"

namespace api_test {
namespace {

using importdata::testing::singleSheet;

// The catalogue before every import here, and the list each source brings: one product of each kind of
// change, and one (9) the list leaves alone.
const catalog::PackedProducts seed{{"1", "Arroz", 10, "un", {}}, {"2", "Feijao", 8, "un", {}},
                                   {"3", "Oleo", 7, "un", {}},   {"4", "Sal", 2, "un", {}},
                                   {"9", "Cafe", 20, "un", {}}};
// Read against seed, each row is one kind of change: 1 goes from 10 to 12, 2 falls from 8 to 5, 3
// keeps its price under a new name, 4 is identical and 5 is new. The columns are barcode, name and
// price, kept as text so that each format below can write them its own way.
const std::vector<std::vector<std::string>> priceList = {
    {"1", "Arroz", "12"}, {"2", "Feijao", "5"}, {"3", "Oleo de soja", "7"}, {"4", "Sal", "2"}, {"5", "Acucar", "4.5"}};

// Cells are joined as they stand, without quoting, so a value holding a semicolon, a quote or a
// line break would shift the columns. Every row needs at least three cells.
std::string csvOf(const std::vector<std::vector<std::string>>& rows) {
  std::string csv = "codigo;nome;preco\n";
  for (const auto& r : rows) csv += r[0] + ";" + r[1] + ";" + r[2] + "\n";
  return csv;
}

// Barcode and name become inline strings while the price is a bare value cell, which a workbook
// reads as a number. Text goes into the XML unescaped, so it must not hold & or <.
std::string workbookOf(const std::vector<std::vector<std::string>>& rows) {
  auto cell = [](const std::string& text) { return "<c t=\"inlineStr\"><is><t>" + text + "</t></is></c>"; };
  std::string xml = "<row>" + cell("codigo") + cell("nome") + cell("preco") + "</row>";
  for (const auto& r : rows) xml += "<row>" + cell(r[0]) + cell(r[1]) + "<c><v>" + r[2] + "</v></c></row>";
  return singleSheet(xml);
}

// The mapping counts columns from zero in the order csvOf and workbookOf write them, and -1 says
// that the list has no unit column. The database part is sent empty because the source is a file.
// file_name is left out unless given, so that profiles without one are exercised too.
std::string fileProfile(const std::string& source, const std::string& path, const std::string& fileName = "") {
  boost::json::object profile{{"name", "Fornecedor"},
                              {"source", source},
                              {"file_path", path},
                              {"database", boost::json::object{{"type", ""}, {"query", ""}}},
                              {"mapping", boost::json::object{{"barcode", 0}, {"name", 1}, {"price", 2}, {"unit", -1}}}};
  if (!fileName.empty()) profile["file_name"] = fileName;
  return boost::json::serialize(boost::json::object{{"profile", profile}});
}

class DryRunTest : public ApiTest {
protected:
  // The import directory lies inside the test's own folder, so staged copies stay away from other
  // runs. It has to be in the configuration before the server starts.
  void SetUp() override {
    httpapi::Config config;
    config.ImportDirectory = (dir / "imports").string();
    start(config);
  }

  // The catalogue as seed leaves it, whatever an earlier case wrote.
  void reseed() {
    // Importing the seed puts its five products back but leaves extra ones in place, and barcode 5
    // is the one product the price list adds, so it is deleted separately. The result of that
    // deletion is ignored because 5 does not exist before the first import.
    ASSERT_TRUE(store->Import(seed));
    static_cast<void>(store->Delete("5"));
  }
  // Binary mode keeps the bytes exactly as given, without newline translation. The temporary
  // stream is closed at the end of its statement, so the file is complete before its path is
  // handed out. An existing file of that name is overwritten, which the tests use to change a
  // source between preview and confirmation.
  std::string writeFile(const std::string& name, const std::string& content) {
    std::ofstream(dir / name, std::ios::binary) << content;
    return (dir / name).string();
  }
  // The update time is part of each line, so a write that stores the same values with a new time
  // also makes two snapshots differ. Comparing only names and prices would miss it.
  std::string catalogue() {
    std::string all;
    for (const auto& p : store->ListPage("", -1, 0).Products) {
      all += p.Barcode + "|" + p.Name + "|" + std::to_string(p.Price) + "|" + p.Unit + "|" +
             util::formatTime(p.UpdatedAt) + "\n";
    }
    return all;
  }
  static std::string withDryRun(const std::string& target, bool dryRun) {
    return dryRun ? target + (target.find('?') == std::string::npos ? "?" : "&") + "dry_run=1" : target;
  }
  Reply confirm(const std::string& id) { return call("POST", "/api/import/previews/" + id + "/confirm"); }
  // Saving a profile imports its file at once, so the catalogue is no longer the seed when this
  // returns; a caller that needs the seed prices must call reseed afterwards. It checks with
  // EXPECT because the ASSERT macros cannot be used in a function that returns a value.
  std::string savedProfile(const std::string& body) {
    Reply saved = call("POST", "/api/import/profiles", body);
    EXPECT_EQ(saved.status, 200) << saved.body;
    return std::string(parsed(saved).at("id").as_string());
  }
};

TEST_F(DryRunTest, EverySourceWritesNothingUntilConfirmedAndThenWhatItsPreviewCounted) {
  // A SQLite database as the external source.
  const std::string database = (dir / "origem.db").string();
  {
    // The block closes the connection before the server opens the same database file.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    std::string sql = "CREATE TABLE produtos (codigo TEXT, nome TEXT, preco REAL);";
    // The price goes in unquoted as a number, so this source delivers real values where the CSV
    // delivers text, and both must give the same preview. The names contain no apostrophe, which
    // would end the SQL string early.
    for (const auto& r : priceList) sql += "INSERT INTO produtos VALUES ('" + r[0] + "','" + r[1] + "'," + r[2] + ");";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  const std::string csvPath = writeFile("lista.csv", csvOf(priceList));
  std::string json = R"({"products":[)";
  for (const auto& r : priceList) {
    json += R"({"barcode":")" + r[0] + R"(","name":")" + r[1] + R"(","price":)" + r[2] + "},";
  }
  // Every product was written with a trailing comma; the last one is turned into the bracket that
  // closes the array. This relies on priceList having at least one row.
  json.back() = ']';
  json += "}";

  struct Source {
    const char* name;
    std::function<Reply(bool dryRun)> send;
  };
  // The lambda below captures this by reference and reads it only when it is called, so the id can
  // be filled in after the array is built.
  std::string rerun;  // the saved import re-run below, saved over the seed's own list
  // All entries carry the same five rows, each in its own format and through its own route, so a
  // single expected answer serves the whole loop.
  const Source sources[] = {
      {"bulk CSV",
       [&](bool dry) {
         return call("POST", withDryRun("/api/products/import", dry), csvOf(priceList), {{"Content-Type", "text/csv"}});
       }},
      {"bulk JSON",
       [&](bool dry) {
         return call("POST", withDryRun("/api/products/import", dry), json, {{"Content-Type", "application/json"}});
       }},
      {"workbook",
       [&](bool dry) {
         return call("POST", withDryRun("/api/import/file/execute", dry),
                     multipartBody({{"barcode", "0"}, {"name", "1"}, {"price", "2"}, {"unit", ""}},
                                   {{"file", {"lista.xlsx", workbookOf(priceList)}}}),
                     multipartType());
       }},
      {"database",
       [&](bool dry) {
         return call("POST", withDryRun("/api/import/database/execute", dry),
                     R"({"database":{"type":"sqlite","path":)" + boost::json::serialize(boost::json::value(database)) +
                         R"(,"query":"SELECT * FROM produtos"},"mapping":{"barcode":0,"name":1,"price":2,"unit":-1}})");
       }},
      {"saved import", [&](bool dry) { return call("POST", withDryRun("/api/import/profiles", dry), fileProfile("csv", csvPath)); }},
      {"saved import run again",
       [&](bool dry) { return call("POST", withDryRun("/api/import/profiles/" + rerun + "/execute", dry)); }},
  };
  {
    // Because saving imports at once, the profile is first saved over a file with the seed's own
    // prices. The file is then rewritten under the same path, and only a run that reads it again
    // can see the new prices.
    const std::string seedFile =
        writeFile("semente.csv", csvOf({{"1", "Arroz", "10"}, {"2", "Feijao", "8"}, {"3", "Oleo", "7"}, {"4", "Sal", "2"}}));
    rerun = savedProfile(fileProfile("csv", seedFile));
    writeFile("semente.csv", csvOf(priceList));  // the supplier's new prices, read at the next run
  }
  for (const Source& source : sources) {
    SCOPED_TRACE(source.name);
    // The previous source's confirmation has left the new prices behind. Without this every source
    // after the first would find nothing to change.
    reseed();
    // Taken after reseed, since the snapshot includes update times and reseeding writes to the
    // catalogue.
    const std::string before = catalogue();
    const auto profilesBefore = parsed(get("/api/import/profiles")).as_array().size();

    Reply dry = source.send(true);
    ASSERT_EQ(dry.status, 200) << dry.body;
    EXPECT_EQ(catalogue(), before) << "a dry run wrote";
    EXPECT_EQ(parsed(get("/api/import/profiles")).as_array().size(), profilesBefore) << "a dry run saved";
    const auto answer = parsed(dry).as_object();
    // The five rows split into one of each kind, and Cafe is not counted because the list does not
    // mention it. The comparison covers the order of price_changes as well: Feijao, down 3, stands
    // before Arroz, up 2, although its barcode is the higher one.
    EXPECT_EQ(answer.at("changes"),
              boost::json::parse(R"({"products":5,"created":1,"price_up":1,"price_down":1,"name_or_unit":1,)"
                                 R"("unchanged":1,"price_changes":[)"
                                 R"({"barcode":"2","name":"Feijao","old_price":8,"new_price":5},)"
                                 R"({"barcode":"1","name":"Arroz","old_price":10,"new_price":12}]})"));

    Reply confirmed = confirm(std::string(answer.at("preview").as_string()));
    ASSERT_EQ(confirmed.status, 200) << confirmed.body;
    // The count is of rows in the list, so the unchanged Sal is included.
    EXPECT_EQ(parsed(confirmed).at("imported"), 5);
    // What the preview counted, and nothing else.
    auto after = store->ListPage("", -1, 0).Products;
    // Five listed products plus Cafe, which an import leaves in place although the list lacks it.
    ASSERT_EQ(after.size(), 6u);
    const std::vector<std::pair<std::string, double>> expected = {{"Arroz", 12}, {"Feijao", 5}, {"Oleo de soja", 7},
                                                                  {"Sal", 2},    {"Acucar", 4.5}, {"Cafe", 20}};
    for (const auto& [name, price] : expected) {
      // The init-capture gives the lambda an ordinary reference, since a structured binding could
      // not be captured directly before C++20.
      auto found = std::find_if(after.begin(), after.end(), [&name = name](const auto& p) { return p.Name == name; });
      ASSERT_NE(found, after.end()) << name;
      // Exact comparison of doubles works here because all these prices, 4.5 included, have an
      // exact binary form.
      EXPECT_EQ(found->Price, price) << name;
    }
    EXPECT_EQ(confirm(std::string(answer.at("preview").as_string())).status, 404) << "confirmed twice";
  }
  // The saved import's preview saved it only when confirmed, and its run data came with the write.
  auto profiles = parsed(get("/api/import/profiles")).as_array();
  // One profile is the one saved before the loop, the other came from confirming the "saved
  // import" entry.
  ASSERT_EQ(profiles.size(), 2u);
  // The profile saved before the loop first imported four rows, so its 5 can only come from the
  // confirmed run.
  for (const auto& p : profiles) EXPECT_EQ(p.at("last_imported"), 5);
}

TEST_F(DryRunTest, AChangedCatalogueOrSourceIsToldAtConfirmationAndACancelWritesNothing) {
  reseed();
  const std::string path = writeFile("lista.csv", csvOf(priceList));
  const std::string id = savedProfile(fileProfile("csv", path));  // writes the list
  // Saving has just written the new prices; the old ones are put back so that the previews below
  // have changes to show.
  reseed();

  // Each call makes a fresh dry run of the same saved import and returns the id of that preview.
  auto preview = [&] {
    Reply dry = call("POST", "/api/import/profiles/" + id + "/execute?dry_run=1");
    EXPECT_EQ(dry.status, 200) << dry.body;
    return std::string(parsed(dry).at("preview").as_string());
  };

  // The owner corrects a price by hand after the preview: shown again, not overwritten unseen.
  std::string first = preview();
  // The preview holds Arroz as going from 10 to 12; the catalogue now says 11, so what the owner
  // was shown no longer applies.
  ASSERT_TRUE(store->Upsert({"1", "Arroz", 11, "un", {}}));
  Reply changed = confirm(first);
  ASSERT_EQ(changed.status, 409) << changed.body;
  auto again = parsed(changed).as_object();
  EXPECT_EQ(again.at("error"), "o catalogo mudou desde a previa; confira as mudancas e confirme de novo");
  // Arroz is second in the list, after Feijao. Its old price is now the hand-corrected 11, so the
  // refusal carries a newly computed comparison and not the first one.
  EXPECT_EQ(again.at("changes").at("price_changes").as_array()[1].at("old_price"), 11);
  EXPECT_EQ(store->ListPage("1", 1, 0).Products[0].Price, 11);
  // The refusal came with a preview id of its own, and confirming that one writes the list's price
  // of 12.
  Reply written = confirm(std::string(again.at("preview").as_string()));
  ASSERT_EQ(written.status, 200) << written.body;
  EXPECT_EQ(store->ListPage("1", 1, 0).Products[0].Price, 12);

  // The file changes after the preview: the held rows are not written as if they were its content.
  reseed();
  // This snapshot serves both the changed file and the cancellation, since neither may write
  // anything, not even an update time.
  const std::string beforeFile = catalogue();
  std::string second = preview();
  // Neither the held price of 12 nor the file's new 99 may reach the catalogue.
  writeFile("lista.csv", csvOf({{"1", "Arroz", "99"}}));
  Reply sourceChanged = confirm(second);
  EXPECT_EQ(sourceChanged.status, 409) << sourceChanged.body;
  EXPECT_EQ(errorOf(sourceChanged), "o arquivo da importacao mudou desde a previa; faca a previa novamente");
  EXPECT_EQ(catalogue(), beforeFile);

  // Cancelled: gone, and nothing written.
  writeFile("lista.csv", csvOf(priceList));
  std::string third = preview();
  // Cancelling uses the preview up just as confirming does: a later confirmation and a second
  // cancellation both answer 404.
  EXPECT_EQ(call("DELETE", "/api/import/previews/" + third).status, 204);
  EXPECT_EQ(confirm(third).status, 404);
  EXPECT_EQ(call("DELETE", "/api/import/previews/" + third).status, 404);
  EXPECT_EQ(catalogue(), beforeFile);
  // An id that no dry run here handed out gets the same 404 as one already used.
  EXPECT_EQ(confirm("0123456789abcdef0123456789abcdef").status, 404);
}

TEST_F(DryRunTest, ASavedImportTakesANewVersionOfItsFileWithTheSameColumns) {
  auto upload = [&](const std::string& target, const std::string& name, const std::string& content) {
    return call("POST", target, multipartBody({}, {{"file", {name, content}}}), multipartType());
  };
  Reply staged = upload("/api/import/file/stage", "lista de maio.csv", csvOf(priceList));
  ASSERT_EQ(staged.status, 200) << staged.body;
  const std::string firstPath(parsed(staged).at("path").as_string());
  const std::string id = savedProfile(fileProfile("csv", firstPath, "lista de maio.csv"));
  // Fetches the list again on each call, so a comparison sees the server's present state. Index 0
  // is enough because this test saves a single profile.
  auto profile = [&] { return parsed(get("/api/import/profiles")).as_array()[0].as_object(); };
  EXPECT_EQ(profile().at("file_name"), "lista de maio.csv");
  EXPECT_FALSE(profile().contains("file_replaced_at"));

  // Same headers, new prices, now as a workbook: the staged copy is replaced and the next run reads it.
  Reply replaced = upload("/api/import/profiles/" + id + "/file", "C:\\listas\\junho.xlsx",
                          workbookOf({{"1", "Arroz", "13"}, {"2", "Feijao", "6"}}));
  ASSERT_EQ(replaced.status, 200) << replaced.body;
  auto now = profile();
  // A client may send a full Windows path; only the part after the last backslash is kept as the
  // file name.
  EXPECT_EQ(now.at("file_name"), "junho.xlsx");
  // The source follows the new file's type, so a profile saved from a CSV is read as a workbook
  // from now on.
  EXPECT_EQ(now.at("source"), "xlsx");
  EXPECT_TRUE(now.contains("file_replaced_at"));
  EXPECT_NE(now.at("file_path").as_string(), firstPath);
  EXPECT_EQ(now.at("mapping"), profile().at("mapping"));
  ASSERT_EQ(call("POST", "/api/import/profiles/" + id + "/execute").status, 200);
  // The saved CSV would have given 12, so 13 shows that the run read the new workbook.
  EXPECT_EQ(store->ListPage("1", 1, 0).Products[0].Price, 13);

  // Refused, the profile as it was.
  const std::string stored = boost::json::serialize(profile());
  struct Refusal {
    const char* name;
    std::string target;
    std::string file;
    std::string content;
    int status;
    std::string error;
  };
  // Messages count columns from one while the mapping counts from zero, so price at 2 is reported
  // as position 3. With swapped columns both barcode and name are wrong, and the barcode at
  // position 1 is the one named. The last case sends a good file, so its 404 can only come from
  // the unknown id.
  const Refusal refusals[] = {
      {"price column gone", "/api/import/profiles/" + id + "/file", "lista.csv", "codigo;nome;valor\n1;Arroz;10\n", 400,
       "o novo arquivo nao tem a coluna \"preco\" na posicao 3; envie um arquivo com as mesmas colunas ou salve uma "
       "nova importacao"},
      {"columns swapped", "/api/import/profiles/" + id + "/file", "lista.csv", "nome;codigo;preco\nArroz;1;10\n", 400,
       "o novo arquivo nao tem a coluna \"codigo\" na posicao 1; envie um arquivo com as mesmas colunas ou salve uma "
       "nova importacao"},
      {"not a price list", "/api/import/profiles/" + id + "/file", "lista.txt", "x", 400,
       "use um arquivo CSV ou Excel XLSX"},
      {"no such import", "/api/import/profiles/nada/file", "lista.csv", csvOf(priceList), 404,
       "importacao salva nao encontrada"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    Reply reply = upload(r.target, r.file, r.content);
    EXPECT_EQ(reply.status, r.status) << reply.body;
    EXPECT_EQ(errorOf(reply), r.error);
    EXPECT_EQ(boost::json::serialize(profile()), stored);
  }
}

}  // namespace
}  // namespace api_test
