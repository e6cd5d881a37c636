#include "bling/client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stop_token>
#include <thread>

#include "support/fake_bling.h"

namespace bling {
namespace {

using namespace std::chrono_literals;
using fake_bling::Answer;
using fake_bling::FakeBling;
using Duration = std::chrono::steady_clock::duration;

const char* const denied = "o Bling negou o acesso; reconecte a conta e confira as permissoes de produtos do aplicativo";
const char* const gaveUp = "o Bling nao respondeu apos varias tentativas; tente novamente em instantes";

// Clocks that move only when the client waits: every wait is recorded instead of slept through.
struct FakeClock {
  std::chrono::steady_clock::time_point steady = std::chrono::steady_clock::time_point{} + 1h;
  util::Time wall = util::parseTime("2026-03-02T12:00:00Z");
  std::vector<Duration> sleeps;

  Timing timing() {
    Timing t;
    t.steadyNow = [this] { return steady; };
    t.wallNow = [this] { return wall; };
    t.sleep = [this](const util::Context& ctx, Duration d) -> util::Status {
      if (auto e = ctx.err(); !e) return e;
      sleeps.push_back(d);
      steady += d;
      wall = wall.addSeconds(std::chrono::duration_cast<std::chrono::seconds>(d).count());
      return {};
    };
    return t;
  }
};

std::vector<Duration> seconds(std::initializer_list<int> list) {
  std::vector<Duration> out;
  for (int s : list) out.emplace_back(std::chrono::seconds(s));
  return out;
}

class ClientTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(fake.start()); }

  // A connected client whose access token is good for another hour.
  std::unique_ptr<Client> connected(std::string barcodeSource = "gtin") {
    fake.setTokens("access-0", "refresh-0");
    Config config{"client-1", "secret-1", "access-0", "refresh-0", clock.wall.addSeconds(3600), barcodeSource};
    return make(config);
  }
  std::unique_ptr<Client> make(Config config) {
    auto client = std::make_unique<Client>(std::move(config), fake.origin(), 5s);
    client->timing = clock.timing();
    client->Save = [this](const Config& c) {
      saved.push_back(c);
      return saveResult;
    };
    return client;
  }

  FakeBling fake;
  FakeClock clock;
  std::vector<Config> saved;
  util::Status saveResult;
  util::Context ctx;
};

TEST(AuthorizeURL, ListsClientStateAndResponseTypeInOrder) {
  EXPECT_EQ(AuthorizeURL("https://www.bling.com.br", "abc", "s1"),
            "https://www.bling.com.br/Api/v3/oauth/authorize?client_id=abc&response_type=code&state=s1");
  EXPECT_EQ(AuthorizeURL("http://127.0.0.1:9", "a b&c=d/é", "s"),
            "http://127.0.0.1:9/Api/v3/oauth/authorize?client_id=a+b%26c%3Dd%2F%C3%A9&response_type=code&state=s");
}

TEST_F(ClientTest, CodeExchangeSendsTheFormAndBasicAuthAndSavesTheTokens) {
  auto client = make(Config{"client-1", "secret-1", "", "", {}, "gtin"});
  const std::string code = fake.issueCode();
  ASSERT_TRUE(client->token(ctx, Form{{"grant_type", "authorization_code"}, {"code", code}}));

  auto seen = fake.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/Api/v3/oauth/token");
  EXPECT_EQ(seen[0].body, "code=" + code + "&grant_type=authorization_code");
  EXPECT_EQ(seen[0].contentType, "application/x-www-form-urlencoded");
  EXPECT_EQ(seen[0].accept, "1.0");
  EXPECT_EQ(seen[0].authorization, "Basic Y2xpZW50LTE6c2VjcmV0LTE=");  // client-1:secret-1

  EXPECT_EQ(client->Config.AccessToken, fake.accessToken());
  EXPECT_EQ(client->Config.RefreshToken, fake.refreshToken());
  EXPECT_EQ(client->Config.ExpiresAt, clock.wall.addSeconds(21600));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].RefreshToken, fake.refreshToken());
  EXPECT_EQ(saved[0].ClientSecret, "secret-1");
}

TEST_F(ClientTest, TokenFailures) {
  struct Case {
    const char* name;
    std::vector<Answer> script;
    bool saveFails;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"refused", {{401, R"({"error":{}})"}}, false,
       "o Bling recusou a autorizacao (HTTP 401); confira o Client ID, o Client Secret e a conexao"},
      {"not json", {{200, "<html>"}}, false, "resposta de autorizacao do Bling invalida"},
      {"no refresh token", {{200, R"({"access_token":"a","expires_in":60})"}}, false,
       "resposta de autorizacao do Bling invalida"},
      {"save fails", {{200, R"({"access_token":"a","refresh_token":"r","expires_in":60})"}}, true, "disk full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = connected();
    saveResult = c.saveFails ? util::Status(util::Error("disk full")) : util::Status();
    fake.scriptToken(c.script);
    auto s = client->refresh(ctx);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().text(), c.error);
    EXPECT_EQ(client->Config.ClientSecret, "secret-1");
  }

  auto disconnected = make(Config{"client-1", "secret-1", "", "", {}, "gtin"});
  auto s = disconnected->refresh(ctx);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), "conecte-se ao Bling antes de importar");
}

TEST_F(ClientTest, RefreshesBeforeTheFirstRequestWhenTheTokenIsMissingOrAboutToExpire) {
  struct Case {
    const char* name;
    std::string access;
    int64_t expiresIn;
    bool refreshes;
  };
  const std::vector<Case> cases = {
      {"no access token", "", 3600, true},
      {"expires within 60 s", "access-0", 30, true},
      {"expired", "access-0", -10, true},
      {"good for two minutes", "access-0", 120, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.setTokens("access-0", "refresh-0");
    fake.setProducts({});
    saved.clear();
    auto client = make(Config{"client-1", "secret-1", c.access, "refresh-0", clock.wall.addSeconds(c.expiresIn), "gtin"});
    const size_t before = fake.requestsTo("/Api/v3/oauth/token").size();
    auto fetched = client->FetchProducts(ctx, 10, {});
    ASSERT_TRUE(fetched) << fetched.error().text();
    EXPECT_EQ(fake.requestsTo("/Api/v3/oauth/token").size() - before, c.refreshes ? 1u : 0u);
    EXPECT_EQ(saved.size(), c.refreshes ? 1u : 0u);
    auto last = fake.requests().back();
    EXPECT_EQ(last.authorization, "Bearer " + fake.accessToken());
    if (c.refreshes) {
      EXPECT_EQ(fake.requestsTo("/Api/v3/oauth/token").back().body, "grant_type=refresh_token&refresh_token=refresh-0");
    }
  }
}

// How get answers each sequence of statuses: retries, waits, refreshes and its final word.
TEST_F(ClientTest, RetriesWaitsAndRefreshesByStatus) {
  const std::string emptyList = R"({"data":[]})";
  struct Case {
    const char* name;
    std::vector<Answer> script;
    std::string error;  // empty: the listing arrives
    size_t apiRequests;
    size_t tokenRequests;
    std::vector<Duration> sleeps;
  };
  const std::vector<Case> cases = {
      {"401 then a refresh and success", {{401, "{}"}}, "", 2, 1, {350ms}},
      {"401 twice", {{401, "{}"}, {401, "{}"}}, denied, 2, 1, {350ms}},
      {"403 at once", {{403, "{}"}}, denied, 1, 0, {}},
      {"404 at once", {{404, "{}"}}, "o Bling respondeu HTTP 404", 1, 0, {}},
      {"400 at once", {{400, "{}"}}, "o Bling respondeu HTTP 400", 1, 0, {}},
      {"429 and 5xx, then success", {{429, ""}, {500, ""}, {503, ""}}, "", 4, 0, seconds({1, 2, 3})},
      {"five 429", {{429, ""}, {429, ""}, {429, ""}, {429, ""}, {429, ""}}, gaveUp, 5, 0, seconds({1, 2, 3, 4, 5})},
      {"401 among 5xx", {{502, ""}, {401, ""}, {500, ""}, {500, ""}, {500, ""}}, gaveUp, 5, 1,
       {1s, 350ms, 3s, 4s, 5s}},
      {"malformed 200", {{200, R"({"data":[)"}}, "*", 1, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = connected();
    fake.setProducts({});
    const size_t apiBefore = fake.requestsTo("/Api/v3/produtos").size();
    const size_t tokenBefore = fake.requestsTo("/Api/v3/oauth/token").size();
    clock.sleeps.clear();
    fake.scriptAPI(c.script);

    auto fetched = client->FetchProducts(ctx, 10, {});
    if (c.error.empty()) {
      ASSERT_TRUE(fetched) << fetched.error().text();
    } else {
      ASSERT_FALSE(fetched);
      if (c.error != "*") {
        EXPECT_EQ(fetched.error().text(), c.error);
      }
    }
    EXPECT_EQ(fake.requestsTo("/Api/v3/produtos").size() - apiBefore, c.apiRequests);
    EXPECT_EQ(fake.requestsTo("/Api/v3/oauth/token").size() - tokenBefore, c.tokenRequests);
    EXPECT_EQ(clock.sleeps, c.sleeps);
  }
}

TEST_F(ClientTest, RefusedRefreshAfter401EndsTheCallWithTheTokenError) {
  auto client = connected();
  fake.scriptAPI({{401, "{}"}});
  fake.scriptToken({{400, R"({"error":{"type":"invalid_grant"}})"}});
  auto fetched = client->FetchProducts(ctx, 10, {});
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error().text(),
            "o Bling recusou a autorizacao (HTTP 400); confira o Client ID, o Client Secret e a conexao");
  EXPECT_EQ(client->Config.RefreshToken, "refresh-0");  // a refused refresh keeps what is stored
}

TEST_F(ClientTest, FetchesActiveProductsWithBarcodesFromTheGTINFields) {
  std::vector<fake_bling::Product> products(6);
  products[0] = {10, " SKU-10 ", " Arroz 5kg ", 25.9, "A", "PC", "7890000000010", "7890000000099", " kg "};
  products[1] = {11, "SKU-11", "Inativo", 1, "I", "UN", "7890000000011", "", "UN"};
  products[2] = {12, "SKU-12", "Feijao", 8.5, "", "UN", "", " 7890000000012 ", ""};  // empty situacao is active
  products[3] = {13, "SKU-13", "Sem codigo", 3, "A", "UN", " ", "", "UN"};
  products[4] = {14, "SKU-14", "Excluido", 3, "E", "UN", "7890000000014", "", "UN"};
  products[5] = {15, "SKU-15", "   ", 3, "A", "UN", "7890000000015", "", "UN"};
  fake.setProducts(products);
  auto client = connected();
  std::vector<int> progress;
  auto fetched = client->FetchProducts(ctx, 50000, [&](int n) { progress.push_back(n); });
  ASSERT_TRUE(fetched) << fetched.error().text();

  ASSERT_EQ(fetched->items.size(), 2u);
  EXPECT_EQ(fetched->items[0].Barcode, "7890000000010");  // gtin first
  EXPECT_EQ(fetched->items[0].Name, "Arroz 5kg");
  EXPECT_EQ(fetched->items[0].Price, 25.9);
  EXPECT_EQ(fetched->items[0].Unit, "kg");  // the detail's unit replaces the listing's
  EXPECT_EQ(fetched->items[1].Barcode, "7890000000012");  // gtinEan when gtin is empty
  EXPECT_EQ(fetched->items[1].Unit, "");
  EXPECT_EQ(fetched->skipped, 2);
  EXPECT_EQ(progress, (std::vector<int>{1, 2, 3, 4}));  // inactive products do not move it

  auto seen = fake.requestsTo("/Api/v3/produtos");
  std::vector<std::string> targets;
  for (const auto& s : seen) targets.push_back(s.path + "?" + s.query);
  EXPECT_EQ(targets, (std::vector<std::string>{"/Api/v3/produtos?criterio=2&limite=100&pagina=1&tipo=P",
                                               "/Api/v3/produtos/10?", "/Api/v3/produtos/12?",
                                               "/Api/v3/produtos/13?", "/Api/v3/produtos/15?"}));
  for (const auto& s : seen) {
    EXPECT_EQ(s.authorization, "Bearer access-0");
    EXPECT_EQ(s.accept, "application/json");
  }
  EXPECT_EQ(clock.sleeps, std::vector<Duration>(4, 350ms));  // the clock stands still between requests
}

TEST_F(ClientTest, CodigoModeTakesTheCodeAndPagesUntilAShortPage) {
  auto products = fake_bling::activeProducts(100);
  products[0].codigo = "  ";
  products[1].nome = "";
  products[2].codigo = " 123 ";
  products.push_back({1000, "X", "Inativo", 1, "I", "UN", "", "", "UN"});  // page two: inactive only
  fake.setProducts(products);
  auto client = connected("codigo");
  auto fetched = client->FetchProducts(ctx, 50000, {});
  ASSERT_TRUE(fetched) << fetched.error().text();
  EXPECT_EQ(fetched->items.size(), 98u);
  EXPECT_EQ(fetched->skipped, 2);
  EXPECT_EQ(fetched->items[0].Barcode, "123");
  EXPECT_EQ(fetched->items[0].Unit, "UN");
  auto seen = fake.requestsTo("/Api/v3/produtos");
  ASSERT_EQ(seen.size(), 2u);  // no detail requests; a full page asks for the next
  EXPECT_EQ(seen[1].query, "criterio=2&limite=100&pagina=2&tipo=P");
}

TEST_F(ClientTest, FailsPastTheLimit) {
  fake.setProducts(fake_bling::activeProducts(3));
  auto client = connected("codigo");
  auto fetched = client->FetchProducts(ctx, 2, {});
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error().text(), "a importacao excede o limite de 2 produtos");
}

TEST_F(ClientTest, AnswersPastTheCeilingAreCutAndFailToDecode) {
  auto client = connected();
  std::string huge = R"({"data":[],"pad":")" + std::string(maxAPIAnswerBytes, 'x') + R"("})";
  fake.scriptAPI({{200, huge}});
  auto fetched = client->FetchProducts(ctx, 10, {});
  ASSERT_FALSE(fetched);
  EXPECT_FALSE(fetched.error().text().starts_with("nao foi possivel contatar")) << fetched.error().text();
  EXPECT_EQ(fake.requestsTo("/Api/v3/produtos").size(), 1u);
}

TEST_F(ClientTest, TransportFailuresAreNotRetried) {
  auto client = std::make_unique<Client>(Config{"client-1", "secret-1", "access-0", "refresh-0",
                                                clock.wall.addSeconds(3600), "gtin"},
                                         fake.origin(), 300ms);
  client->timing = clock.timing();
  fake.setTokens("access-0", "refresh-0");
  fake.scriptAPI({{200, R"({"data":[]})", 1500ms}});  // slower than the request's time-out
  auto fetched = client->FetchProducts(ctx, 10, {});
  ASSERT_FALSE(fetched);
  EXPECT_TRUE(fetched.error().text().starts_with("nao foi possivel contatar o Bling: GET ")) << fetched.error().text();
  EXPECT_EQ(fake.requestsTo("/Api/v3/produtos").size(), 1u);

  Client nowhere(Config{"client-1", "secret-1", "", "refresh-0", {}, "gtin"}, "http://127.0.0.1:1", 5s);
  auto s = nowhere.refresh(ctx);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().text().starts_with("nao foi possivel contatar o Bling: POST ")) << s.error().text();
}

// A stop ends the back-off and a request in flight at once, with the context's own error.
TEST_F(ClientTest, StopEndsWaitsAndRequestsAtOnce) {
  struct Case {
    const char* name;
    Answer answer;
  };
  const std::vector<Case> cases = {
      {"during the back-off", {503, "", 0ms}},
      {"during a slow answer", {200, R"({"data":[]})", 60s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = connected();
    client->timing = Timing{};  // real waits
    fake.scriptAPI({c.answer});
    const size_t before = fake.requestsTo("/Api/v3/produtos").size();
    std::stop_source stop;
    util::Context stoppable(stop.get_token());
    std::jthread stopper([&] {
      const auto deadline = std::chrono::steady_clock::now() + 30s;
      while (fake.requestsTo("/Api/v3/produtos").size() == before && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
      }
      stop.request_stop();
    });
    auto fetched = client->FetchProducts(stoppable, 10, {});
    ASSERT_FALSE(fetched);
    EXPECT_TRUE(fetched.error().is(util::ErrCanceled)) << fetched.error().text();
    EXPECT_EQ(fake.requestsTo("/Api/v3/produtos").size() - before, 1u);
  }
}

// The one test at real pacing: four requests cannot arrive within less than three spacings.
TEST_F(ClientTest, RealPacingSpacesRequests) {
  auto products = fake_bling::activeProducts(3);
  fake.setProducts(products);
  auto client = connected();
  client->timing = Timing{};
  const auto start = std::chrono::steady_clock::now();
  auto fetched = client->FetchProducts(ctx, 10, {});
  ASSERT_TRUE(fetched) << fetched.error().text();
  auto seen = fake.requestsTo("/Api/v3/produtos");
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_GE(seen.back().at - start, 3 * requestSpacing);
}

}  // namespace
}  // namespace bling
