// The Bling connection and import job against the fake Bling service: settings, the OAuth round trip,
// the job polled to its end, the scheduler's entry, and a stop in the middle of a job.
#include <chrono>
#include <string>
#include <thread>

#include <boost/json/serialize.hpp>

#include "api/api_fixture.h"
#include "httpapi/bling/execute.h"
#include "support/fake_bling.h"

namespace api_test {
namespace {

using namespace std::chrono_literals;
using fake_bling::FakeBling;

class BlingApiTest : public ApiTest {
protected:
  void SetUp() override {
    ASSERT_TRUE(fake.start());
    httpapi::Config config;
    config.BlingAPIURL = fake.origin();
    config.BlingWebURL = fake.origin();
    start(std::move(config));
  }

  Reply putConfig(const std::string& body) { return call("PUT", "/api/bling/config", body); }

  // Starts the authorisation; the state it handed out.
  std::string authorize() {
    Reply r = call("POST", "/api/bling/authorize");
    EXPECT_EQ(r.status, 200) << r.body;
    const std::string url(parsed(r).at("url").as_string());
    const std::string prefix = fake.origin() + "/Api/v3/oauth/authorize?client_id=client-1&response_type=code&state=";
    EXPECT_TRUE(url.starts_with(prefix)) << url;
    return url.substr(prefix.size());
  }

  Reply callback(const std::string& code, const std::string& state) {
    return get("/api/bling/callback?code=" + code + "&state=" + state);
  }

  // Saved and authorised, as the panel leaves it.
  void connect(const std::string& barcodeSource = "gtin") {
    ASSERT_EQ(putConfig(R"({"client_id":"client-1","client_secret":"secret-1","barcode_source":")" + barcodeSource +
                        R"("})")
                  .status,
              200);
    Reply r = callback(fake.issueCode(), authorize());
    ASSERT_EQ(r.header("Location"), "/?bling=ok#import");
  }

  boost::json::object status() { return parsed(get("/api/bling/status")).as_object(); }

  // Polls the status until the job has finished.
  boost::json::object finishedJob() {
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    for (;;) {
      auto job = status().at("job").as_object();
      if (job.at("finished").as_bool() || std::chrono::steady_clock::now() > deadline) return job;
      std::this_thread::sleep_for(20ms);
    }
  }

  std::string storedSetting() { return store->Setting("bling.config").value_or(""); }

  FakeBling fake;
};

TEST_F(BlingApiTest, SettingsAndTheirChecks) {
  auto fresh = status();
  EXPECT_EQ(fresh.at("client_id").as_string(), "");
  EXPECT_FALSE(fresh.at("has_secret").as_bool());
  EXPECT_FALSE(fresh.at("connected").as_bool());
  EXPECT_EQ(fresh.at("barcode_source").as_string(), "gtin");
  EXPECT_FALSE(fresh.at("job").at("running").as_bool());
  EXPECT_FALSE(fresh.at("job").at("finished").as_bool());
  EXPECT_EQ(fresh.at("job").at("started_at").as_string(), "0001-01-01T00:00:00Z");

  struct Case {
    std::string body;
    int status;
    std::string error;
  };
  const std::vector<Case> refused = {
      {R"({"client_id":"  ","client_secret":"s"})", 400, "informe o Client ID do aplicativo Bling"},
      {R"({"client_id":")" + std::string(201, 'a') + R"(","client_secret":"s"})", 400,
       "informe o Client ID do aplicativo Bling"},
      {R"({"client_id":"client-1","client_secret":" "})", 400, "informe o Client Secret do aplicativo Bling"},
      {R"({"client_id":"client-1","client_secret":"s","extra":1})", 400, "JSON invalido ou maior que 1 MB"},
  };
  for (const Case& c : refused) {
    Reply r = putConfig(c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(errorOf(r), c.error) << c.body;
  }
  EXPECT_EQ(call("POST", "/api/bling/authorize").status, 400);
  EXPECT_EQ(errorOf(call("POST", "/api/bling/import")), "conecte-se ao Bling antes de importar");
  auto scheduled = httpapi::executeBlingImport(*app.server);
  ASSERT_FALSE(scheduled);
  EXPECT_EQ(scheduled.error().text(), "a conta do Bling esta desconectada");

  for (const char* source : {"CODIGO", "qualquer"}) {
    Reply r = putConfig(std::string(R"({"client_id":" client-1 ","client_secret":"secret-1","barcode_source":")") +
                        source + R"("})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(parsed(r).at("barcode_source").as_string(), "gtin");
    EXPECT_EQ(parsed(r).at("client_id").as_string(), "client-1");
    EXPECT_TRUE(parsed(r).at("has_secret").as_bool());
  }
  EXPECT_EQ(putConfig(R"({"client_id":"client-1","barcode_source":"codigo"})").status, 200);  // secret kept
  EXPECT_TRUE(status().at("has_secret").as_bool());

  EXPECT_EQ(call("POST", "/api/bling/config").header("Allow"), "GET, PUT, DELETE");
  EXPECT_EQ(get("/api/bling/import").header("Allow"), "POST");
  EXPECT_EQ(call("POST", "/api/bling/status").header("Allow"), "GET");
}

TEST_F(BlingApiTest, RedirectLinkFollowsTheAddressThePanelWasOpenedBy) {
  const std::string host = "127.0.0.1:" + std::to_string(server->port());
  EXPECT_EQ(status().at("redirect_uri").as_string(), "http://" + host + "/api/bling/callback");
  auto proxied = parsed(get("/api/bling/status", {{"X-Forwarded-Proto", "https"}}));
  EXPECT_EQ(proxied.at("redirect_uri").as_string(), "https://" + host + "/api/bling/callback");
}

TEST_F(BlingApiTest, AuthorisationStatesAreSingleUseAndExpire) {
  ASSERT_EQ(putConfig(R"({"client_id":"client-1","client_secret":"secret-1"})").status, 200);
  const std::string used = authorize();
  Reply ok = callback(fake.issueCode(), used);
  EXPECT_EQ(ok.status, 303);
  EXPECT_EQ(ok.header("Location"), "/?bling=ok#import");
  EXPECT_TRUE(status().at("connected").as_bool());
  const size_t tokenRequests = fake.requestsTo("/Api/v3/oauth/token").size();

  const std::string expired = authorize();
  app.server->clock = [] { return util::now().addSeconds(11 * 60); };
  const std::string fresh = authorize();  // made after the clock moved: still good
  struct Case {
    const char* name;
    std::string target;
    std::string location;
  };
  const std::vector<Case> cases = {
      {"reused state", "/api/bling/callback?code=" + fake.issueCode() + "&state=" + used, "/?bling=erro#import"},
      {"expired state", "/api/bling/callback?code=" + fake.issueCode() + "&state=" + expired, "/?bling=erro#import"},
      {"unknown state", "/api/bling/callback?code=" + fake.issueCode() + "&state=abc", "/?bling=erro#import"},
      {"refused by the user", "/api/bling/callback?state=" + fresh + "&error=access_denied", "/?bling=erro#import"},
  };
  for (const Case& c : cases) {
    Reply r = call("POST", c.target);
    EXPECT_EQ(r.status, 303) << c.name;
    EXPECT_EQ(r.header("Location"), c.location) << c.name;
  }
  EXPECT_EQ(fake.requestsTo("/Api/v3/oauth/token").size(), tokenRequests);  // Bling never asked
  for (const auto& line : logs()) EXPECT_EQ(line.find("bling"), std::string::npos) << line;

  // A code Bling does not know: logged, never with the secret.
  Reply refused = callback("made-up", authorize());
  EXPECT_EQ(refused.header("Location"), "/?bling=erro#import");
  std::vector<std::string> lines;
  for (const auto& line : logs()) {
    if (line.find("bling") != std::string::npos) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("bling authorization: o Bling recusou a autorizacao (HTTP 400)"), std::string::npos);
  EXPECT_EQ(lines[0].find("secret-1"), std::string::npos);
}

TEST_F(BlingApiTest, SecretsAreSealedAtRestAndNeverAnswered) {
  connect();
  const std::string stored = storedSetting();
  for (const std::string& secret : {std::string("secret-1"), fake.accessToken(), fake.refreshToken()}) {
    EXPECT_EQ(stored.find(secret), std::string::npos) << secret;
    for (const char* target : {"/api/bling/config", "/api/bling/status"}) {
      EXPECT_EQ(get(target).body.find(secret), std::string::npos) << target;
    }
  }

  // Older data in clear text still reads, and is sealed at the next write.
  ASSERT_TRUE(store->PutSetting(
      "bling.config",
      R"({"client_id":"client-1","client_secret":"secret-1","refresh_token":"r","expires_at":"0001-01-01T00:00:00Z","barcode_source":"codigo"})"));
  auto clear = status();
  EXPECT_TRUE(clear.at("has_secret").as_bool());
  EXPECT_TRUE(clear.at("connected").as_bool());
  EXPECT_EQ(putConfig(R"({"client_id":"client-1","barcode_source":"codigo"})").status, 200);
  EXPECT_EQ(storedSetting().find("secret-1"), std::string::npos);
  EXPECT_TRUE(status().at("has_secret").as_bool());
}

TEST_F(BlingApiTest, ChangesThatKeepOrDropTheConnection) {
  connect();
  Reply same = putConfig(R"({"client_id":"client-1","client_secret":"","barcode_source":"codigo"})");
  EXPECT_TRUE(parsed(same).at("connected").as_bool());
  EXPECT_EQ(parsed(same).at("barcode_source").as_string(), "codigo");

  Reply other = putConfig(R"({"client_id":"client-2","barcode_source":"codigo"})");
  EXPECT_FALSE(parsed(other).at("connected").as_bool());

  connect();
  Reply newSecret = putConfig(R"({"client_id":"client-1","client_secret":"secret-1"})");
  EXPECT_FALSE(parsed(newSecret).at("connected").as_bool());

  connect();
  Reply gone = call("DELETE", "/api/bling/config");
  ASSERT_EQ(gone.status, 200);
  EXPECT_FALSE(parsed(gone).at("connected").as_bool());
  EXPECT_EQ(parsed(gone).at("client_id").as_string(), "client-1");
  EXPECT_TRUE(parsed(gone).at("has_secret").as_bool());
}

TEST_F(BlingApiTest, ImportJobWritesWhatPassesTheProductRules) {
  std::vector<fake_bling::Product> products = fake_bling::activeProducts(3);
  products[1].nome = std::string(130, 'n');
  products[2].preco = -1;  // refused by the product rules
  products.push_back({50, "SKU-50", "Sem GTIN", 2, "A", "UN", "", "", "UN"});      // no barcode at Bling
  products.push_back({51, "SKU-51", "Inativo", 2, "I", "UN", "7891", "", "UN"});  // not looked at
  fake.setProducts(products);
  connect();
  fake.revokeAccessToken();  // the job refreshes once on a 401 and saves the new tokens

  Reply started = call("POST", "/api/bling/import");
  ASSERT_EQ(started.status, 202) << started.body;
  EXPECT_TRUE(parsed(started).at("job").at("running").as_bool());

  auto job = finishedJob();
  EXPECT_FALSE(job.at("running").as_bool());
  EXPECT_FALSE(job.contains("error")) << boost::json::serialize(job);
  EXPECT_EQ(job.at("imported").as_int64(), 2);
  EXPECT_EQ(job.at("skipped").as_int64(), 2);
  EXPECT_EQ(job.at("done").as_int64(), 4);

  auto list = store->ListPage("", -1, 0);
  ASSERT_EQ(list.Products.size(), 2u);
  EXPECT_EQ(list.Products[0].Name, std::string(120, 'n'));
  EXPECT_EQ(list.Products[0].Barcode, "7890000000002");
  EXPECT_EQ(list.Products[0].Unit, "UN");
  EXPECT_EQ(list.Products[1].Name, "Produto 1");

  // The refreshed tokens were saved as they arrived, sealed.
  EXPECT_EQ(fake.requestsTo("/Api/v3/oauth/token").size(), 2u);
  EXPECT_EQ(storedSetting().find(fake.refreshToken()), std::string::npos);
  EXPECT_EQ(httpapi::executeBlingImport(*app.server).value(), 2);  // the stored refresh token still works
}

TEST_F(BlingApiTest, JobFailuresChangeNothing) {
  fake.setProducts({{1, "SKU-1", "Sem codigo", 1, "A", "UN", "", "", "UN"}});
  connect();
  ASSERT_EQ(call("POST", "/api/bling/import").status, 202);
  auto job = finishedJob();
  EXPECT_EQ(job.at("error").as_string(), "nenhum produto ativo com codigo de barras foi encontrado no Bling");
  EXPECT_EQ(job.at("imported").as_int64(), 0);

  fake.scriptAPI({{403, "{}"}});
  auto scheduled = httpapi::executeBlingImport(*app.server);
  ASSERT_FALSE(scheduled);
  EXPECT_EQ(scheduled.error().text(),
            "o Bling negou o acesso; reconecte a conta e confira as permissoes de produtos do aplicativo");
  EXPECT_EQ(status().at("job").at("error").as_string(), scheduled.error().text());
  EXPECT_TRUE(store->ListPage("", -1, 0).Products.empty());
}

TEST_F(BlingApiTest, OneJobAtATimeAndAStopEndsItWithTheCatalogueUnchanged) {
  fake.setProducts(fake_bling::activeProducts(3));
  connect("codigo");
  fake.scriptAPI({{200, R"({"data":[]})", 120s}});  // Bling takes its time
  ASSERT_EQ(call("POST", "/api/bling/import").status, 202);
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (fake.requestsTo("/Api/v3/produtos").empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }

  Reply second = call("POST", "/api/bling/import");
  EXPECT_EQ(second.status, 409);
  EXPECT_EQ(errorOf(second), "ja existe uma importacao do Bling em andamento");
  auto scheduled = httpapi::executeBlingImport(*app.server);
  ASSERT_FALSE(scheduled);
  EXPECT_TRUE(scheduled.error().is(httpapi::errImportBusy));
  EXPECT_EQ(scheduled.error().text(), "importacao ja em andamento");
  EXPECT_TRUE(status().at("job").at("running").as_bool());

  app.server->stopping.request_stop();
  auto job = finishedJob();
  EXPECT_TRUE(job.at("finished").as_bool());
  EXPECT_EQ(job.at("error").as_string(), "context canceled");
  EXPECT_TRUE(store->ListPage("", -1, 0).Products.empty());
}

}  // namespace
}  // namespace api_test

namespace api_test {
namespace {

TEST_F(BlingApiTest, DryRunHoldsWhatItFetchedUntilConfirmed) {
  fake.setProducts(fake_bling::activeProducts(3));
  connect();
  ASSERT_TRUE(store->Import({{"7890000000001", "Produto 1", 99, "UN", {}}}));

  Reply started = call("POST", "/api/bling/import?dry_run=1");
  ASSERT_EQ(started.status, 202) << started.body;
  auto job = finishedJob();
  EXPECT_FALSE(job.contains("error")) << boost::json::serialize(job);
  EXPECT_EQ(job.at("imported").as_int64(), 0);
  const auto changes = job.at("changes").as_object();
  EXPECT_EQ(changes.at("products"), 3);
  EXPECT_EQ(changes.at("created"), 2);
  EXPECT_EQ(changes.at("price_down").as_int64() + changes.at("price_up").as_int64(), 1);
  EXPECT_EQ(store->Count(), 1) << "a dry run wrote";
  const size_t fetches = fake.requestsTo("/Api/v3/produtos").size();

  Reply confirmed = call("POST", "/api/import/previews/" + std::string(job.at("preview").as_string()) + "/confirm");
  ASSERT_EQ(confirmed.status, 200) << confirmed.body;
  EXPECT_EQ(parsed(confirmed).at("imported"), 3);
  EXPECT_EQ(store->Count(), 3);
  EXPECT_EQ(fake.requestsTo("/Api/v3/produtos").size(), fetches) << "the confirmation read Bling again";
}

}  // namespace
}  // namespace api_test
