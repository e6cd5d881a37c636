// The price history and the import history through the API: each source leaves its rows, the products
// repriced since a day, the runs with their undo (a 20,000-product import, a scheduled one) and the
// answers to what cannot be done.
#include <boost/json/serialize.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "api/api_fixture.h"
#include "api/scenarios.h"
#include "httpapi/imports/schedules.h"
#include "support/fake_bling.h"
#include "util/context.h"

namespace api_test {
namespace {

using namespace std::chrono_literals;

// Changes the catalogue through panel edits, bulk posts, saved files, the scheduler and a Bling
// job, and checks the trail left behind: history rows per barcode and one run per import. The
// helpers of ChangesTest read that trail back and keep one CSV file, which a saved import reads
// again after rewrite. The undo tests take a run's id from the list and compare the catalogue with
// its earlier state.
constexpr int64_t day = 24 * 60 * 60;
// The import route also takes CSV bodies, so the JSON calls state their type. They send no Origin,
// and the run they leave is recorded as started by api.
const HeaderList json = {{"Content-Type", "application/json"}};

// What a browser adds to the panel's writes.
HeaderList panelOrigin(ApiTest& test) { return {{"Origin", "http://127.0.0.1:" + std::to_string(test.server->port())}}; }

class ChangesTest : public ApiTest {
protected:
  void SetUp() override { start(); }

  // Sources of history rows of a barcode, newest first.
  std::vector<std::string> sources(const std::string& barcode) {
    std::vector<std::string> found;
    // Named so that the parsed value lives through the loop: before C++23, looping over as_array()
    // of a temporary would read a value already destroyed.
    const auto history = parsed(get("/api/products/" + barcode + "/history"));
    for (const auto& row : history.as_array()) {
      found.emplace_back(row.at("source").as_string());
    }
    return found;
  }
  // Returns a copy, so callers may index it after the parsed reply is gone. Index 0 is the newest
  // run.
  boost::json::array runs() { return parsed(get("/api/import/runs")).at("runs").as_array(); }

  // A saved import of a CSV file in the test's folder; its id.
  std::string saveProfile(const std::string& csv) {
    std::ofstream(dir / "lista.csv", std::ios::binary) << csv;
    // The path is serialized as a JSON string so that backslashes or quotes in it stay valid. Unit
    // -1 stands for a column the file does not have.
    std::string body = R"({"profile":{"name":"Fornecedor","source":"csv","file_path":)" +
                       boost::json::serialize(boost::json::value((dir / "lista.csv").string())) +
                       R"(,"database":{"type":"","query":""},"mapping":{"barcode":0,"name":1,"price":2,"unit":-1}}})";
    // Saving also runs the import once, so the file's products are in the catalogue, with a run of
    // source file, when the id comes back.
    Reply reply = call("POST", "/api/import/profiles", body, panelOrigin(*this));
    EXPECT_EQ(reply.status, 200) << reply.body;
    return std::string(parsed(reply).at("id").as_string());
  }
  void rewrite(const std::string& csv) { std::ofstream(dir / "lista.csv", std::ios::binary) << csv; }
  std::string price(const std::string& barcode) {
    // Takes the first hit of a search, not a lookup by key, so a test must use barcodes that no
    // other product matches ahead of.
    auto found = store->ListPage(barcode, 1, 0).Products;
    return found.empty() ? "<none>" : fmt::format("{}", found[0].Price);
  }
};

// The price goes 10, 11, 12, 13, 14 and then the product is deleted, and each step must leave one
// row. Read newest first, the deletion is row 0 and the creation row 5.
TEST_F(ChangesTest, EachSourceLeavesItsRows) {
  ASSERT_EQ(call("POST", "/api/products", R"({"barcode":"1","name":"Arroz","price":10})", panelOrigin(*this)).status, 201);
  ASSERT_EQ(call("PUT", "/api/products/1", R"({"name":"Arroz","price":11})").status, 200);
  ASSERT_EQ(call("POST", "/api/products/import", R"({"products":[{"barcode":"1","name":"Arroz","price":12}]})", json).status, 200);
  const std::string id = saveProfile("codigo;nome;preco\n1;Arroz;13\n");
  rewrite("codigo;nome;preco\n1;Arroz;14\n");
  ASSERT_EQ(call("POST", "/api/import/profiles/" + id + "/execute", "", panelOrigin(*this)).status, 200);
  ASSERT_EQ(call("DELETE", "/api/products/1").status, 204);
  EXPECT_EQ(sources("1"), (std::vector<std::string>{"edit", "saved", "file", "bulk", "edit", "edit"}));

  auto rows = parsed(get("/api/products/1/history")).as_array();
  EXPECT_FALSE(rows[0].as_object().contains("after"));  // deleted
  EXPECT_EQ(rows[1].at("before").at("price").to_number<double>(), 13);
  EXPECT_EQ(rows[1].at("after").at("price").to_number<double>(), 14);
  EXPECT_EQ(rows[1].at("source_name").as_string(), "Fornecedor");
  EXPECT_FALSE(rows[5].as_object().contains("before"));  // created
  EXPECT_EQ(get("/api/products/2/history").body, "[]\n");

  auto all = runs();
  // Six rows but three runs: single edits and the deletion belong to no run.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].at("source").as_string(), "saved");
  EXPECT_EQ(all[0].at("started_by").as_string(), "panel");
  EXPECT_EQ(all[0].at("id").as_int64(), rows[1].at("run").as_int64());
  EXPECT_EQ(all[1].at("source").as_string(), "file");
  EXPECT_EQ(all[2].at("source").as_string(), "bulk");
  EXPECT_EQ(all[2].at("started_by").as_string(), "api");
  EXPECT_EQ(all[2].at("changes").at("price_up").as_int64(), 1);
  EXPECT_EQ(parsed(get("/api/import/runs")).at("kept_days").as_int64(), 30);
}

TEST_F(ChangesTest, RepricedSinceADayAndBySource) {
  // Dates the two creations a day back, so today's list sees them only as old prices.
  storeSkew = -day;
  ASSERT_EQ(call("POST", "/api/products/import",
                 R"({"products":[{"barcode":"1","name":"A","price":1},{"barcode":"2","name":"B","price":1}]})", json)
                .status,
            200);
  storeSkew = 0;
  ASSERT_EQ(call("POST", "/api/products/import", R"({"products":[{"barcode":"1","name":"A","price":2}]})", json).status, 200);
  ASSERT_EQ(call("PUT", "/api/products/2", R"({"name":"B","price":0.5})").status, 200);

  auto today = parsed(get("/api/price-changes")).as_array();  // since the start of today
  ASSERT_EQ(today.size(), 2u);
  EXPECT_EQ(today[0].at("barcode").as_string(), "2");
  EXPECT_EQ(today[0].at("old_price").to_number<double>(), 1);
  EXPECT_EQ(today[0].at("new_price").to_number<double>(), 0.5);
  EXPECT_EQ(today[0].at("source").as_string(), "edit");
  EXPECT_EQ(today[1].at("barcode").as_string(), "1");

  auto bulkOnly = parsed(get("/api/price-changes?source=bulk")).as_array();
  ASSERT_EQ(bulkOnly.size(), 1u);
  EXPECT_EQ(bulkOnly[0].at("barcode").as_string(), "1");

  const std::string twoDaysAgo = util::formatRFC3339(util::now().addSeconds(-2 * day));
  auto longer = parsed(get("/api/price-changes?since=" + twoDaysAgo)).as_array();
  // One entry per product, though the window now holds four history rows. Product 1 has no old
  // price because it did not exist when the window began.
  ASSERT_EQ(longer.size(), 2u);
  EXPECT_FALSE(longer[1].as_object().contains("old_price"));  // created in that window

  const Scenario refused[] = {
      {"not a time", "GET", "/api/price-changes?since=ontem", "", 400, "data inicial invalida"},
      {"no such source", "GET", "/api/price-changes?source=planilha", "", 400, "origem desconhecida"},
  };
  runScenarios(*this, refused);
}

TEST_F(ChangesTest, UndoRestoresA20000ProductImportExactlyAndLeavesLaterEditsAlone) {
  constexpr int products = 20000;
  catalog::PackedProducts before;
  std::string csv = "codigo;nome;preco;unidade\n";
  for (int i = 0; i < products; ++i) {
    const std::string barcode = fmt::format("789{:010}", i);
    // Prices with cents that binary fractions cannot hold, to be given back to the last bit.
    before.add(barcode, fmt::format("Produto {}", i), 1.1 + i * 0.01, "un");
    // Leaves out every tenth product, so 18000 of the 20000 are repriced, all upwards: 2.35 + i *
    // 0.03 is above 1.1 + i * 0.01 for each i here. The other 2000 must come through import and
    // undo untouched.
    if (i % 10 != 9) csv += fmt::format("{};Produto {};{:.2f};un\n", barcode, i, 2.35 + i * 0.03);
  }
  // New barcodes under another prefix, which the undo has to remove; their prices use a decimal
  // comma.
  for (int i = 0; i < 2000; ++i) csv += fmt::format("123{:010};Novo {};3,50;cx\n", i, i);
  ASSERT_TRUE(store->Import(before));
  const auto catalogueBefore = store->ListPage("", -1, 0).Products;

  Reply imported = call("POST", "/api/products/import", csv, {{"Content-Type", "text/csv"}});
  ASSERT_EQ(imported.status, 200) << imported.body;
  // Number 7 is in the file (7 % 10 is not 9), so this edit lands on a product the run has
  // changed. The undo must keep it, which leaves 17999 of 18000 to restore.
  const std::string edited = fmt::format("789{:010}", 7);
  ASSERT_EQ(call("PUT", "/api/products/" + edited, R"({"name":"Editado depois","price":9.99})").status, 200);

  auto run = runs()[0];
  EXPECT_EQ(run.at("changes").at("created").as_int64(), 2000);
  EXPECT_EQ(run.at("changes").at("price_up").as_int64(), 18000);
  EXPECT_TRUE(run.at("undoable").as_bool());
  const std::string undo = fmt::format("/api/import/runs/{}/undo", run.at("id").as_int64());
  Reply undone = call("POST", undo, "", panelOrigin(*this));
  ASSERT_EQ(undone.status, 200) << undone.body;
  EXPECT_EQ(undone.body, "{\"restored\":17999,\"removed\":2000,\"kept\":[{\"barcode\":\"" + edited +
                             "\",\"name\":\"Editado depois\"}]}\n");

  std::map<std::string, catalog::Product> now;
  for (auto& p : store->ListPage("", -1, 0).Products) now.emplace(p.Barcode, std::move(p));
  ASSERT_EQ(now.size(), catalogueBefore.size());
  for (const auto& was : catalogueBefore) {
    // A missing barcode yields an empty product here, which the checks below then report.
    const catalog::Product& is = now[was.Barcode];
    if (was.Barcode == edited) {
      EXPECT_EQ(is.Price, 9.99);
      continue;
    }
    ASSERT_EQ(is.Name, was.Name) << was.Barcode;
    ASSERT_EQ(is.Price, was.Price) << was.Barcode;
    ASSERT_EQ(is.Unit, was.Unit) << was.Barcode;
  }
  // A run can be undone once; afterwards the list says so and a second attempt is refused.
  EXPECT_FALSE(runs()[0].at("undoable").as_bool());
  EXPECT_EQ(errorOf(call("POST", undo)), "esta importacao ja foi desfeita");
}

TEST_F(ChangesTest, AScheduledImportIsRecordedAndUndoable) {
  const std::string id = saveProfile("codigo;nome;preco\n1;Arroz;10\n2;Feijao;8\n");
  rewrite("codigo;nome;preco\n1;Arroz;11\n2;Feijao;7\n3;Sal;2\n");
  // Called directly and finished on return, so the price can be read at once without waiting for a
  // schedule.
  httpapi::runScheduledImport(*app.server, id, util::Context());
  EXPECT_EQ(price("1"), "11");

  auto run = runs()[0];
  EXPECT_EQ(run.at("source").as_string(), "scheduled");
  EXPECT_EQ(run.at("source_name").as_string(), "Fornecedor");
  EXPECT_EQ(run.at("started_by").as_string(), "scheduler");
  auto detail = parsed(get(fmt::format("/api/import/runs/{}", run.at("id").as_int64())));
  // Compared as text, so the order of the fields counts too. The created product, Sal, is counted
  // but not listed among the price changes.
  EXPECT_EQ(boost::json::serialize(detail.at("changes")),
            R"({"products":3,"created":1,"price_up":1,"price_down":1,"name_or_unit":0,"unchanged":0,)"
            R"("price_changes":[{"barcode":"1","name":"Arroz","old_price":10,"new_price":11},)"
            R"({"barcode":"2","name":"Feijao","old_price":8,"new_price":7}]})");

  Reply undone = call("POST", fmt::format("/api/import/runs/{}/undo", run.at("id").as_int64()));
  ASSERT_EQ(undone.status, 200) << undone.body;
  EXPECT_EQ(price("1"), "10");
  EXPECT_EQ(price("2"), "8");
  EXPECT_EQ(price("3"), "<none>");
}

TEST_F(ChangesTest, RunsThatCannotBeFoundOrUndone) {
  ASSERT_EQ(call("POST", "/api/products/import", R"({"products":[{"barcode":"1","name":"A","price":1}]})", json).status, 200);
  const std::string missing = "importacao nao encontrada no historico";
  const Scenario scenarios[] = {
      {"no such run", "GET", "/api/import/runs/99", "", 404, missing},
      {"not a number", "GET", "/api/import/runs/abc", "", 404, missing},
      {"not a run's number", "POST", "/api/import/runs/-1/undo", "", 404, missing},
      {"undo of no such run", "POST", "/api/import/runs/99/undo", "", 404, missing},
      {"undo is a POST", "GET", "/api/import/runs/1/undo", "", 405, std::nullopt, "POST"},
      {"the list is read only", "POST", "/api/import/runs", "", 405, std::nullopt, "GET"},
      {"a history is read only", "POST", "/api/products/1/history", "", 405, std::nullopt, "GET"},
  };
  runScenarios(*this, scenarios);
}

// The Bling import job, against the fake Bling service.
class BlingChangesTest : public ApiTest {
protected:
  // The fake starts before the configuration takes its origin. Both addresses point at it, so the
  // import talks to it and not to the real service.
  void SetUp() override {
    ASSERT_TRUE(fake.start());
    httpapi::Config config;
    config.BlingAPIURL = fake.origin();
    config.BlingWebURL = fake.origin();
    start(std::move(config));
  }
  fake_bling::FakeBling fake;
};

TEST_F(BlingChangesTest, ABlingImportLeavesItsRows) {
  fake.setProducts(fake_bling::activeProducts(2));
  ASSERT_EQ(call("PUT", "/api/bling/config", R"({"client_id":"client-1","client_secret":"secret-1"})").status, 200);
  const std::string url(parsed(call("POST", "/api/bling/authorize")).at("url").as_string());
  // Takes everything after state= (6 characters), so state must be the last parameter of the URL.
  // The callback carries it back together with the code.
  const std::string state = url.substr(url.find("state=") + 6);
  ASSERT_EQ(get("/api/bling/callback?code=" + fake.issueCode() + "&state=" + state).header("Location"),
            "/?bling=ok#import");

  // The 202 only says that the job was accepted; it runs on after the answer, hence the polling
  // below, limited to 60 seconds on a clock that does not jump.
  ASSERT_EQ(call("POST", "/api/bling/import", "", panelOrigin(*this)).status, 202);
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!parsed(get("/api/bling/status")).at("job").at("finished").as_bool()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(20ms);
  }
  auto rows = parsed(get("/api/products/7890000000001/history")).as_array();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("source").as_string(), "bling");
  // The background job still counts as started by the panel, and as one run for both products.
  auto run = parsed(get("/api/import/runs")).at("runs").at(0);
  EXPECT_EQ(run.at("source").as_string(), "bling");
  EXPECT_EQ(run.at("started_by").as_string(), "panel");
  EXPECT_EQ(run.at("changes").at("created").as_int64(), 2);
}

}  // namespace
}  // namespace api_test
