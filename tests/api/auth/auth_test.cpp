// The administrator: credential, set-up, login, sessions, guard and password change.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "api/api_fixture.h"
#include "httpapi/auth/auth.h"
#include "httpapi/auth/password.h"

namespace api_test {
namespace {

using std::chrono::steady_clock;

const std::string setupBody = R"({"password":"segredo1"})";

HeaderList withCookie(const std::string& token) { return {{"Cookie", "vantelora_session=" + token}}; }
HeaderList withBasic(const std::string& base64) { return {{"Authorization", "Basic " + base64}}; }

// The session token from a Set-Cookie header.
std::string tokenOf(const Reply& reply) {
  std::string cookie = reply.header("Set-Cookie");
  auto start = cookie.find('=') + 1;
  return cookie.substr(start, cookie.find(';') - start);
}

httpapi::Config guarded(std::string seed = "") {
  httpapi::Config config;
  config.AdminPassword = std::move(seed);
  config.ProtectAdmin = true;
  return config;
}

TEST(PasswordRule, CountsCharactersAndRefusesWhiteSpaceAtTheEnds) {
  std::string accented;
  for (int i = 0; i < 100; ++i) accented += "\xc3\xa1";
  struct Case {
    std::string password;
    bool ok;
  } cases[] = {
      {"abcde", false},           {"abcdef", true},           {std::string(128, 'a'), true},
      {std::string(129, 'a'), false}, {"abc def", true},      {" abcdef", false},
      {"abcdef\t", false},        {"\xc2\xa0" "abcdef", false}, {accented, true},
      {"\xff\xfe\xfd\xfc\xfb\xfa", true},
  };
  for (const auto& c : cases) EXPECT_EQ(httpapi::passwordRuleOK(c.password), c.ok) << c.password;
}

TEST(LoopbackRemote, OnlyLoopbackHosts) {
  struct Case {
    const char* addr;
    bool loopback;
  } cases[] = {
      {"127.0.0.1:5000", true}, {"127.200.1.9:1", true}, {"[::1]:80", true}, {"[::ffff:127.0.0.1]:80", true},
      {"192.0.2.1:5000", false}, {"[::2]:80", false},     {"localhost:80", false}, {"127.0.0.1", false},
      {"", false},               {"[::1%lo]:80", false},  {"0127.0.0.1:1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(httpapi::isLoopbackRemote(c.addr), c.loopback) << c.addr;
}

TEST_F(ApiTest, SetupOnceFromLoopbackAndSignsIn) {
  start(guarded());
  EXPECT_EQ(get("/api/setup").body, "{\"needs_setup\":true}\n");
  EXPECT_EQ(get("/api/dashboard").status, 401);

  Reply short_ = call("POST", "/api/setup", R"({"password":"12345"})");
  EXPECT_EQ(short_.status, 400);
  EXPECT_EQ(errorOf(short_), "a senha deve ter de 6 a 128 caracteres, sem espacos nas pontas");

  Reply done = call("POST", "/api/setup", setupBody);
  EXPECT_EQ(done.status, 200);
  EXPECT_EQ(done.body, "{\"authenticated\":true}\n");
  std::string token = tokenOf(done);
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(done.header("Set-Cookie"), "vantelora_session=" + token + "; Path=/; Max-Age=43200; HttpOnly; SameSite=Strict");

  EXPECT_EQ(get("/api/setup").body, "{\"needs_setup\":false}\n");
  EXPECT_EQ(get("/api/dashboard", withCookie(token)).status, 200);
  Reply again = call("POST", "/api/setup", R"({"password":"outrasenha"})");
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(errorOf(again), "a senha ja foi criada");
  EXPECT_EQ(call("DELETE", "/api/setup").header("Allow"), "GET, POST");
}

TEST_F(ApiTest, SetupConflictIsCheckedBeforeTheRemoteAddress) {
  start(guarded());
  const std::string remote = "192.0.2.1:5000";
  http::Response refused;
  httpapi::setup(*app.server, request("POST", "/api/setup", setupBody, remote), refused);
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body, "{\"error\":\"crie a senha abrindo o painel no computador onde o Vantelora esta instalado\"}\n");

  ASSERT_EQ(call("POST", "/api/setup", setupBody).status, 200);
  http::Response conflict;
  httpapi::setup(*app.server, request("POST", "/api/setup", setupBody, remote), conflict);
  EXPECT_EQ(conflict.status, 409);
}

TEST_F(ApiTest, ConcurrentSetupsHaveOneWinner) {
  start(guarded());
  std::vector<int> statuses(8);
  std::vector<std::thread> clients;
  for (size_t i = 0; i < statuses.size(); ++i) {
    clients.emplace_back([&, i] {
      statuses[i] = call("POST", "/api/setup", R"({"password":"senha-)" + std::to_string(i) + "\"}").status;
    });
  }
  for (auto& c : clients) c.join();
  int winners = 0;
  for (size_t i = 0; i < statuses.size(); ++i) {
    if (statuses[i] == 200) {
      ++winners;
      EXPECT_TRUE(httpapi::verifyPassword(store->AdminPassword(), "senha-" + std::to_string(i)));
    } else {
      EXPECT_EQ(statuses[i], 409);
    }
  }
  EXPECT_EQ(winners, 1);
}

TEST_F(ApiTest, LoginOpensASessionAndFailuresPause) {
  start(guarded("segredo1"));
  struct Case {
    const char* what;
    std::string body;
    int status;
  } cases[] = {
      {"right", R"({"username":"kevor","password":"segredo1","remember":true} trailing)", 200},
      {"other user", R"({"username":"Kevor","password":"segredo1"})", 401},
      {"wrong password", R"({"username":"kevor","password":"segredo2"})", 401},
      {"not JSON", "{", 400},
  };
  for (const auto& c : cases) {
    auto began = steady_clock::now();
    Reply reply = call("POST", "/api/login", c.body);
    auto elapsed = steady_clock::now() - began;
    EXPECT_EQ(reply.status, c.status) << c.what;
    if (c.status == 401) {
      EXPECT_EQ(errorOf(reply), "usuario ou senha incorretos");
      EXPECT_GE(elapsed, std::chrono::milliseconds(500)) << c.what;
    }
    if (c.status == 400) {
      EXPECT_EQ(errorOf(reply), "requisicao invalida");
    }
    if (c.status == 200) {
      EXPECT_EQ(get("/api/dashboard", withCookie(tokenOf(reply))).status, 200);
    }
  }
  EXPECT_EQ(get("/api/login").header("Allow"), "POST");
}

TEST_F(ApiTest, LoginFailsWhileNoPasswordExists) {
  start(guarded());
  EXPECT_EQ(call("POST", "/api/login", R"({"username":"kevor","password":""})").status, 401);
  EXPECT_EQ(get("/api/dashboard", withBasic("a2V2b3I6")).status, 401);  // kevor:
}

TEST_F(ApiTest, SessionsExpireAfterTwelveHours) {
  start(guarded("segredo1"));
  std::string token = tokenOf(call("POST", "/api/login", R"({"username":"kevor","password":"segredo1"})"));
  sessionSkew = std::chrono::hours(12) - std::chrono::seconds(5);
  EXPECT_EQ(get("/api/dashboard", withCookie(token)).status, 200);
  sessionSkew = std::chrono::hours(12) + std::chrono::seconds(1);
  EXPECT_EQ(get("/api/dashboard", withCookie(token)).status, 401);
  std::lock_guard lock(app.server->auth->sessionMu);
  EXPECT_FALSE(app.server->auth->sessions.contains(token));
}

TEST_F(ApiTest, LogoutEndsTheSessionAndClearsTheCookie) {
  start(guarded("segredo1"));
  std::string token = tokenOf(call("POST", "/api/login", R"({"username":"kevor","password":"segredo1"})"));
  const std::string clearing = "vantelora_session=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict";
  Reply out = call("POST", "/api/logout", "", withCookie(token));
  EXPECT_EQ(out.status, 204);
  EXPECT_EQ(out.body, "");
  EXPECT_EQ(out.header("Set-Cookie"), clearing);
  EXPECT_EQ(get("/api/dashboard", withCookie(token)).status, 401);

  Reply anonymous = get("/api/logout");
  EXPECT_EQ(anonymous.status, 204);
  EXPECT_EQ(anonymous.header("Set-Cookie"), clearing);
}

TEST_F(ApiTest, GuardAcceptsBasicCredentialsAndAnswersPlainText) {
  start(guarded("segredo1"));
  struct Case {
    const char* what;
    HeaderList headers;
    int status;
  } cases[] = {
      {"kevor:segredo1", withBasic("a2V2b3I6c2VncmVkbzE="), 200},
      {"kevor:segredo2", withBasic("a2V2b3I6c2VncmVkbzI="), 401},
      {"admin:segredo1", withBasic("YWRtaW46c2VncmVkbzE="), 401},
      {"unknown session", withCookie(std::string(64, 'a')), 401},
      {"nothing", {}, 401},
  };
  for (const auto& c : cases) {
    Reply reply = get("/api/products", c.headers);
    EXPECT_EQ(reply.status, c.status) << c.what;
    if (c.status == 401) {
      EXPECT_EQ(reply.body, "autenticacao administrativa necessaria\n");
      EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=utf-8");
      EXPECT_FALSE(reply.has("WWW-Authenticate"));
    }
  }
}

TEST_F(ApiTest, PasswordChange) {
  start(guarded("kevor"));
  HeaderList basic = withBasic("a2V2b3I6a2V2b3I=");  // kevor:kevor
  EXPECT_EQ(get("/api/admin/password", basic).body, "{\"default_password\":true}\n");
  std::string other = tokenOf(call("POST", "/api/login", R"({"username":"kevor","password":"kevor"})"));

  struct Case {
    const char* body;
    int status;
    const char* error;
  } cases[] = {
      {R"({"current_password":"errada","new_password":"nova-senha"})", 403, "senha atual incorreta"},
      {R"({"current_password":"kevor","new_password":"nova-senha "})", 400,
       "a nova senha deve ter de 6 a 128 caracteres, sem espacos nas pontas"},
      {R"({"current_password":"kevor","new_password":"nova-senha","x":1})", 400, "JSON invalido ou maior que 1 MB"},
  };
  for (const auto& c : cases) {
    Reply reply = call("PUT", "/api/admin/password", c.body, basic);
    EXPECT_EQ(reply.status, c.status) << c.body;
    EXPECT_EQ(errorOf(reply), c.error) << c.body;
  }
  Reply saved = call("PUT", "/api/admin/password", R"({"current_password":"kevor","new_password":"nova-senha"})", basic);
  EXPECT_EQ(saved.status, 200);
  EXPECT_EQ(saved.body, "{\"saved\":true}\n");
  EXPECT_FALSE(saved.has("Set-Cookie"));

  EXPECT_EQ(get("/api/admin/password", basic).status, 401);
  HeaderList now = withBasic("a2V2b3I6bm92YS1zZW5oYQ==");  // kevor:nova-senha
  EXPECT_EQ(get("/api/admin/password", now).body, "{\"default_password\":false}\n");
  EXPECT_EQ(get("/api/dashboard", withCookie(other)).status, 200);
  EXPECT_EQ(call("DELETE", "/api/admin/password", "", now).header("Allow"), "GET, PUT");
}

TEST_F(ApiTest, FirstPasswordThroughChangeWhenUnprotected) {
  start();
  Reply saved = call("PUT", "/api/admin/password", R"({"current_password":"","new_password":"primeira"})");
  EXPECT_EQ(saved.status, 200);
  EXPECT_TRUE(httpapi::verifyPassword(store->AdminPassword(), "primeira"));
}

TEST_F(ApiTest, SeedCreatesOnlyTheFirstCredential) {
  start(guarded("   "));
  EXPECT_EQ(get("/api/setup").body, "{\"needs_setup\":true}\n");

  restart(guarded("  segredo1  "));
  std::string stored = store->AdminPassword();
  EXPECT_TRUE(stored.starts_with("$argon2id$")) << stored;
  EXPECT_TRUE(httpapi::verifyPassword(stored, "segredo1"));
  // The seed alone leaves the set-up tutorial pending.
  EXPECT_FALSE(store->Setting("tutorial_done"));

  restart(guarded("outra-senha"));
  EXPECT_EQ(store->AdminPassword(), stored);
  EXPECT_EQ(call("POST", "/api/login", R"({"username":"kevor","password":"segredo1"})").status, 200);
  EXPECT_EQ(store->Setting("tutorial_done"), "done");
}

TEST_F(ApiTest, ClearTextFromAnOlderDatabaseIsHashedAtStart) {
  start();
  ASSERT_TRUE(store->SetAdminPassword("legado123"));
  restart(guarded());
  EXPECT_TRUE(httpapi::isPasswordHash(store->AdminPassword()));
  EXPECT_EQ(call("POST", "/api/login", R"({"username":"kevor","password":"legado123"})").status, 200);
}

TEST_F(ApiTest, SeedAlreadyHashedIsStoredUnchanged) {
  std::string hash = httpapi::hashPassword("segredo1").value();
  start(guarded(" " + hash + " "));
  EXPECT_EQ(store->AdminPassword(), hash);
}

TEST_F(ApiTest, NoPasswordReachesTheLog) {
  start(guarded("semente-1"));
  (void)call("POST", "/api/login", R"({"username":"kevor","password":"tentativa-2"})");
  (void)call("PUT", "/api/admin/password", R"({"current_password":"semente-1","new_password":"nova-senha-3"})",
             withBasic("a2V2b3I6c2VtZW50ZS0x"));  // kevor:semente-1
  restart(guarded("semente-4"));
  for (const auto& line : logs()) {
    for (const char* secret : {"semente-1", "tentativa-2", "nova-senha-3", "semente-4"}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
  }
  EXPECT_TRUE(httpapi::verifyPassword(store->AdminPassword(), "nova-senha-3"));
}

}  // namespace
}  // namespace api_test
