// Price lists from uploaded files: stage, preview and execute.
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <boost/json/serialize.hpp>

#include "support/owner_access.h"
#include "api/import_fixture.h"
#include "unit/importdata/xlsx_fixture.h"

namespace api_test {
namespace {

using importdata::testing::singleSheet;

// The text is placed in the XML without escaping, so it must not contain & or <.
std::string inlineCell(const std::string& text) { return "<c t=\"inlineStr\"><is><t>" + text + "</t></is></c>"; }

// A workbook: a header, then rows of barcode, name, price (a number) and unit.
std::string priceWorkbook(const std::vector<std::vector<std::string>>& rows) {
  // The header has four cells even for an empty row list, which gives the "header only" workbook
  // used by the refusal cases.
  std::string xml = "<row>" + inlineCell("codigo") + inlineCell("produto") + inlineCell("preco") + inlineCell("unidade") + "</row>";
  for (const auto& r : rows) {
    // The price is put into the value cell unchecked. That lets a test store a long binary
    // fraction such as 12.900000000000001, or an "x" that cannot be read as a price. Each row
    // needs four cells, with an empty string where there is no unit.
    xml += "<row>" + inlineCell(r[0]) + inlineCell(r[1]) + "<c><v>" + r[2] + "</v></c>" + inlineCell(r[3]) + "</row>";
  }
  return singleSheet(xml);
}

class FileImportTest : public ApiTest {
protected:
  void SetUp() override {
    httpapi::Config config;
    // Two folder levels lie below the test's folder, so the staging test can check the access
    // rights of the parent as well as those of the import folder itself.
    config.ImportDirectory = (dir / "data" / "imports").string();
    start(config);
  }

  // Sends one part named "file", together with any plain form fields such as the column mapping.
  Reply upload(const std::string& route, const FormFile& file, const std::vector<std::pair<std::string, std::string>>& fields = {}) {
    return call("POST", route, multipartBody(fields, {{"file", file}}), multipartType());
  }

  // Lists what staging has left on disk, in no particular order. A missing folder counts as empty,
  // because iterating over it would throw and some tests never get as far as creating it.
  std::vector<fs::path> staged() {
    std::vector<fs::path> files;
    if (fs::exists(dir / "data" / "imports")) {
      for (const auto& e : fs::directory_iterator(dir / "data" / "imports")) files.push_back(e.path());
    }
    return files;
  }
};

TEST_F(FileImportTest, StageKeepsAPrivateCopyAndAnswersAPreview) {
  std::string csv = "codigo;nome;preco\n";
  // Twelve rows are two more than the preview shows, which separates the ten rows returned from
  // the count of all twelve.
  for (int i = 0; i < 12; ++i) csv += std::to_string(i) + ";Produto " + std::to_string(i) + ";1,50\n";
  Reply reply = upload("/api/import/file/stage", {"Lista.CSV", csv});
  ASSERT_EQ(reply.status, 200) << reply.body;
  auto answer = parsed(reply).as_object();
  std::string path(answer.at("path").as_string());
  // The stored name is 32 hex digits and takes nothing from the client's name but the extension,
  // which is put in lower case: "Lista.CSV" ends up as .csv.
  EXPECT_TRUE(std::regex_match(fs::path(path).filename().string(), std::regex("[0-9a-f]{32}\\.csv"))) << path;
  EXPECT_EQ(fs::path(path).parent_path(), dir / "data" / "imports");
  EXPECT_EQ(answer.at("headers"), boost::json::parse(R"(["codigo","nome","preco"])"));
  EXPECT_EQ(answer.at("rows").as_array().size(), 10u);
  // Numbering starts at 0, so the tenth row is product 9. The price is still the file's own text
  // with its decimal comma, not a parsed number.
  EXPECT_EQ(answer.at("rows").as_array()[9], boost::json::parse(R"(["9","Produto 9","1,50"])"));
  EXPECT_EQ(answer.at("count").as_int64(), 12);

  // The buffer is sized from the file on disk before reading, so a copy that is longer or shorter
  // than the upload fails the comparison too.
  std::string copy(fs::file_size(path), '\0');
  std::ifstream(path, std::ios::binary).read(copy.data(), static_cast<std::streamsize>(copy.size()));
  EXPECT_EQ(copy, csv);
  // Both folder levels are checked along with the file, since a price list may be private and the
  // folders are created by the same upload.
  for (const fs::path& p : {fs::path(path), dir / "data" / "imports", dir / "data"}) {
    EXPECT_TRUE(platform_test::onlyOwnerCanOpen(p)) << p;
  }

  Reply workbook = upload("/api/import/file/stage", {"lista.xlsx", priceWorkbook({{"1", "Cafe", "12.9", "un"}})});
  ASSERT_EQ(workbook.status, 200) << workbook.body;
  EXPECT_TRUE(std::string(parsed(workbook).at("path").as_string()).ends_with(".xlsx"));
  EXPECT_EQ(parsed(workbook).at("rows"), boost::json::parse(R"([["1","Cafe","12.9","un"]])"));
}

TEST_F(FileImportTest, StageRefusals) {
  const std::string csv = "codigo,nome\n1,a\n";
  struct Case {
    std::string name, body, want;
  };
  // The first body is plain text sent under a multipart content type, and the second has a form
  // field called "file" that is not a file. The name "a.csv\lista" has its dot in the folder part,
  // so it counts as having no extension. The quote in the unreadable CSV is never closed.
  const std::vector<Case> cases = {
      {"not a form", "codigo,nome\n1,a\n", "arquivo invalido ou maior que 10 MB"},
      {"no file part", multipartBody({{"file", csv}}, {}), "selecione um arquivo CSV ou XLSX"},
      {"text file", multipartBody({}, {{"file", {"lista.txt", csv}}}), "use um arquivo CSV ou Excel XLSX"},
      {"no extension", multipartBody({}, {{"file", {"lista", csv}}}), "use um arquivo CSV ou Excel XLSX"},
      {"dot in a folder name", multipartBody({}, {{"file", {"a.csv\\lista", csv}}}), "use um arquivo CSV ou Excel XLSX"},
      {"unreadable CSV", multipartBody({}, {{"file", {"a.csv", "a,b\n1,\"2\n"}}}), "arquivo CSV invalido"},
      {"not a workbook", multipartBody({}, {{"file", {"a.xlsx", csv}}}),
       "nao foi possivel ler a planilha; use um arquivo Excel XLSX valido"},
  };
  for (const auto& c : cases) {
    Reply reply = call("POST", "/api/import/file/stage", c.body, multipartType());
    EXPECT_EQ(reply.status, 400) << c.name;
    EXPECT_EQ(errorOf(reply), c.want) << c.name;
  }
  // Checked once after all the refusals: none of them may leave a copy behind.
  EXPECT_TRUE(staged().empty());
  Reply get = call("GET", "/api/import/file/stage");
  EXPECT_EQ(get.status, 405);
  EXPECT_EQ(get.header("Allow"), "POST");
}

TEST_F(FileImportTest, StageSizeLimit) {
  // A CSV of exactly 10 MiB: a header and rows padded to fill it.
  const size_t limit = 10485760;
  std::string csv = "codigo,nome\n";
  // A row is 303 bytes: two for the code and comma, 300 for the name and one for the newline.
  // After the 12-byte header, 34,606 such rows fit and 130 bytes remain.
  const std::string row = "1," + std::string(300, 'x') + "\n";  // fewer than 50000 rows
  while (csv.size() + row.size() <= limit) csv += row;
  // The last row fills the gap exactly; the 3 taken off are its "1," and its newline. With 130
  // bytes left that makes 127 letters.
  csv += "1," + std::string(limit - csv.size() - 3, 'y') + "\n";
  ASSERT_EQ(csv.size(), limit);
  // The form around the file makes the request itself larger than 10 MiB, yet it is accepted, so
  // for staging the limit is on the file and not on the body.
  EXPECT_EQ(upload("/api/import/file/stage", {"a.csv", csv}).status, 200);

  // A single extra byte is enough to be refused.
  Reply over = upload("/api/import/file/stage", {"a.csv", csv + "\n"});
  EXPECT_EQ(over.status, 400);
  EXPECT_EQ(errorOf(over), "arquivo invalido ou maior que 10 MB");
  // Only the copy of the accepted upload exists.
  EXPECT_EQ(staged().size(), 1u);
}

TEST_F(FileImportTest, StageStorageFailureIsLoggedNotShown) {
  // The server has to be restarted because the import directory is part of its configuration. The
  // lambda is called on the spot to build that configuration.
  restart([&] {
    httpapi::Config config;
    config.ImportDirectory = (dir / "blocked" / "imports").string();
    return config;
  }());
  // A directory cannot be created below a plain file, so creating the import folder fails on any
  // platform. The file is written after the restart, and the failure is met when the upload comes
  // in.
  std::ofstream(dir / "blocked") << "a file where the folder should be";
  Reply reply = upload("/api/import/file/stage", {"a.csv", "codigo,nome\n1,a\n"});
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(errorOf(reply), "nao foi possivel armazenar o arquivo para importacoes futuras");
  bool logged = false;
  // The cause goes to the log while the client gets only the general sentence. One matching line
  // is enough, whatever else was logged.
  for (const auto& line : logs()) logged = logged || line.find("create import staging directory: ") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(FileImportTest, PreviewShowsTheWorkbookAndStoresNothing) {
  Reply reply = upload("/api/import/file/preview", {"Lista.XLSX", priceWorkbook({{"1", "Cafe", "12.900000000000001", ""}})});
  ASSERT_EQ(reply.status, 200) << reply.body;
  // Compares the whole body, so any added field, such as a staged path, would fail the test. The
  // stored 12.900000000000001 is shown as 12.9, the way a person reading the sheet would expect
  // it.
  EXPECT_EQ(reply.body, "{\"headers\":[\"codigo\",\"produto\",\"preco\",\"unidade\"],\"rows\":[[\"1\",\"Cafe\",\"12.9\",\"\"]],\"count\":1}\n");
  EXPECT_TRUE(staged().empty());

  struct Case {
    std::string name, body, want;
  };
  // In the last case the file alone is exactly 10 MiB and the form around it takes the body past
  // that. Here the body is what is limited, unlike staging, which accepts a file of that same
  // size.
  const std::vector<Case> cases = {
      {"not a form", "x", "arquivo Excel invalido ou maior que 10 MB"},
      {"no file part", multipartBody({{"a", "b"}}, {}), "selecione um arquivo Excel"},
      {"a CSV", multipartBody({}, {{"file", {"a.csv", "a,b\n1,2\n"}}}), "use um arquivo Excel XLSX"},
      {"header only", multipartBody({}, {{"file", {"a.xlsx", priceWorkbook({})}}}),
       "a primeira aba precisa ter um cabecalho e pelo menos um produto"},
      {"body over 10 MiB", multipartBody({}, {{"file", {"a.xlsx", std::string(10485760, 'x')}}}),
       "arquivo Excel invalido ou maior que 10 MB"},
  };
  for (const auto& c : cases) {
    Reply refused = call("POST", "/api/import/file/preview", c.body, multipartType());
    EXPECT_EQ(refused.status, 400) << c.name;
    EXPECT_EQ(errorOf(refused), c.want) << c.name;
  }
}

TEST_F(FileImportTest, ExecuteImportsAllOrNothing) {
  // Form fields arrive as text; the spaces around 1 are there to show that they are tolerated.
  const std::vector<std::pair<std::string, std::string>> mapping = {{"barcode", "0"}, {"name", " 1 "}, {"price", "2"}, {"unit", "3"}};
  Reply reply = upload("/api/import/file/execute",
                       {"a.xlsx", priceWorkbook({{"789", "Cafe", "12.9", "kg "}, {"790", "Arroz", "5", ""}, {"789", "Cafe forte", "13", ""}})},
                       mapping);
  ASSERT_EQ(reply.status, 200) << reply.body;
  // The answer counts rows read, three here, while the catalogue holds two products because
  // barcode 789 appears twice in the sheet.
  EXPECT_EQ(reply.body, "{\"imported\":3}\n");
  EXPECT_EQ(store->Count(), 2);
  auto list = store->ListPage("", 10, 0);
  ASSERT_EQ(list.Products.size(), 2u);

  // Row 3 has a price that does not parse: nothing of the file is written.
  Reply bad = upload("/api/import/file/execute",
                     {"a.xlsx", priceWorkbook({{"1", "a", "1", ""}, {"2", "b", "x", ""}, {"3", "c", "1", ""}})}, mapping);
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(errorOf(bad), "preco invalido na linha 3");
  // The count is still that of the first upload: neither the good row before the faulty one nor
  // the good row after it was written.
  EXPECT_EQ(store->Count(), 2);

  struct Case {
    std::vector<std::pair<std::string, std::string>> fields;
    std::string want;
  };
  // Column numbers run from 0 to 127, so 128 is refused as a mapping. 9 is a valid number, but
  // this workbook has only four columns, which gives the message about selecting columns instead.
  // For unit, -1 means no such column and -2 is refused.
  const std::vector<Case> cases = {
      {{{"barcode", "abc"}, {"name", "1"}, {"price", "2"}}, "mapeamento invalido para barcode"},
      {{{"barcode", "0"}, {"price", "2"}}, "mapeamento invalido para name"},
      {{{"barcode", "0"}, {"name", "1"}, {"price", "128"}}, "mapeamento invalido para price"},
      {{{"barcode", "0"}, {"name", "1"}, {"price", "2"}, {"unit", "-2"}}, "mapeamento invalido para unit"},
      {{{"barcode", "0"}, {"name", "1"}, {"price", "1"}, {"unit", "-1"}}, "codigo de barras, produto e preco devem usar colunas diferentes"},
      {{{"barcode", "0"}, {"name", "1"}, {"price", "9"}}, "selecione as colunas de codigo de barras, produto e preco"},
  };
  for (const auto& c : cases) {
    Reply refused = upload("/api/import/file/execute", {"a.xlsx", priceWorkbook({{"1", "a", "1", ""}})}, c.fields);
    EXPECT_EQ(refused.status, 400) << c.want;
    EXPECT_EQ(errorOf(refused), c.want);
  }

  // Rows become products while the workbook is read, yet the verdicts keep their order: the workbook's
  // own, then the form's mapping, then the first faulty row.
  std::string wideRow = "<row>";
  // One cell more than the 128 columns a row may have.
  for (int i = 0; i < 129; ++i) wideRow += inlineCell("x");
  const std::string badPriceThenWideRow =
      singleSheet("<row>" + inlineCell("codigo") + inlineCell("produto") + inlineCell("preco") + "</row><row>" +
                  inlineCell("1") + inlineCell("a") + inlineCell("x") + "</row>" + wideRow + "</row>");
  // Each entry has two faults at once, and its message tells which one wins. The mapping "abc"
  // loses to a workbook without products, and a price "x" loses to a price column that does not
  // exist.
  const struct {
    std::string name, workbook;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string want;
  } orders[] = {
      {"workbook before mapping", priceWorkbook({}), {{"barcode", "abc"}}, "a primeira aba precisa ter um cabecalho e pelo menos um produto"},
      {"workbook before rows", badPriceThenWideRow, mapping, "a linha 3 excede o limite de 128 colunas"},
      {"mapping before rows", priceWorkbook({{"1", "a", "x", ""}}), {{"barcode", "0"}, {"name", "1"}, {"price", "9"}},
       "selecione as colunas de codigo de barras, produto e preco"},
  };
  for (const auto& c : orders) {
    Reply refused = upload("/api/import/file/execute", {"a.xlsx", c.workbook}, c.fields);
    EXPECT_EQ(refused.status, 400) << c.name;
    EXPECT_EQ(errorOf(refused), c.want) << c.name;
  }
  // After all the refusals the catalogue still holds just the two products of the first upload.
  EXPECT_EQ(store->Count(), 2);
}

// Excel's "CSV (separado por virgulas)" on Windows: Windows-1252. Its headers are recognised, its names
// reach the catalogue and a terminal's answer with their accents, and the preview says what was read.
TEST_F(FileImportTest, AWindows1252FileImportsWithItsAccents) {
  // The literal is split before "digo" because a hex escape takes every hex digit that follows it,
  // and the d would become part of the character.
  const std::string excelCSV = "C\xF3" "digo;Descri\xE7\xE3o;Pre\xE7o\r\n7891;Detergente L\xEDquido Lim\xE3o;2,79\r\n";
  Reply stagedCSV = upload("/api/import/file/stage", {"lista.csv", excelCSV});
  ASSERT_EQ(stagedCSV.status, 200) << stagedCSV.body;
  auto answer = parsed(stagedCSV).as_object();
  EXPECT_EQ(answer.at("encoding"), "Windows-1252");
  // The same header in UTF-8: the single byte F3 of the file comes back as the two bytes C3 B3.
  EXPECT_EQ(answer.at("headers"), boost::json::parse("[\"C\xC3\xB3" "digo\",\"Descri\xC3\xA7\xC3\xA3o\",\"Pre\xC3\xA7o\"]"));

  boost::json::object profile{{"name", "Excel"},
                              {"source", "csv"},
                              {"file_path", answer.at("path")},
                              {"mapping", boost::json::object{{"barcode", 0}, {"name", 1}, {"price", 2}, {"unit", -1}}}};
  // Saving imports the staged file at once, which is why the product can be asked for right
  // afterwards without a separate run.
  Reply saved = call("POST", "/api/import/profiles", boost::json::serialize(boost::json::object{{"profile", profile}}));
  ASSERT_EQ(saved.status, 200) << saved.body;
  Reply price = get("/api/v1/price?barcode=7891");
  ASSERT_EQ(price.status, 200) << price.body;
  EXPECT_EQ(parsed(price).at("name"), "Detergente L\xC3\xADquido Lim\xC3\xA3o");
  // The file's decimal comma was understood as 2.79, then formatted with a comma again for the
  // terminal.
  EXPECT_EQ(parsed(price).at("formatted_price"), "R$ 2,79");

  // The control case: bytes that are already valid UTF-8 must be recognised as such and not
  // converted a second time, which would garble the accent.
  Reply utf8 = upload("/api/import/file/stage", {"lista.csv", "codigo;nome;preco\n1;Lim\xC3\xA3o;1\n"});
  ASSERT_EQ(utf8.status, 200) << utf8.body;
  EXPECT_EQ(parsed(utf8).at("encoding"), "UTF-8");
  EXPECT_EQ(parsed(utf8).at("rows"), boost::json::parse("[[\"1\",\"Lim\xC3\xA3o\",\"1\"]]"));
}

// The refusal keeps its words and names the line to mend.
TEST_F(FileImportTest, AQuotingErrorNamesItsLine) {
  std::string csv = "codigo;nome;preco\n";
  for (int i = 2; i <= 40; ++i) csv += std::to_string(i) + ";Arroz;10\n";
  // The quote stands inside a field that did not begin with one. The good row after it shows that
  // the error is placed where the quote is and not at the end of the file.
  csv += "41;Tomate 5\" italiano;3\n42;Sal;1\n";
  Reply reply = upload("/api/import/file/stage", {"lista.csv", csv});
  EXPECT_EQ(reply.status, 400);
  // The whole answer is compared, so the general sentence stays in "error" and the line is told
  // only in "bad_rows".
  EXPECT_EQ(parsed(reply), boost::json::parse(R"({"error":"arquivo CSV invalido","bad_rows":[)"
                                              R"({"line":41,"reason":"aspas no meio de um campo sem aspas na linha 41"}]})"));
  EXPECT_TRUE(staged().empty());
}

}  // namespace
}  // namespace api_test
