// Hostile clients: bodies judged by their head, password guessing throttled per address, and password
// checks bounded and kept off the terminals' lane.
#include <chrono>
#include <future>
#include <string>

#include "api/api_fixture.h"
#include "api/scenarios.h"
#include "httpapi/auth/auth.h"
#include "httpapi/auth/password.h"
#include "httpapi/auth/state.h"

namespace api_test {
namespace {

using namespace std::chrono_literals;

const std::string seed = "senha-certa";
const HeaderList wrongBasic = {{"Authorization", "Basic a2V2b3I6ZXJyYWRh"}};      // kevor:errada
const HeaderList rightBasic = {{"Authorization", "Basic a2V2b3I6c2VuaGEtY2VydGE="}};  // kevor:senha-certa
const std::string wrongLogin = R"({"username":"kevor","password":"errada"})";
const std::string rightLogin = R"({"username":"kevor","password":"senha-certa"})";

httpapi::Config guardedBySeed() {
  httpapi::Config config;
  config.AdminPassword = seed;
  config.ProtectAdmin = true;
  return config;
}

class HostileTest : public ApiTest {};

// A guarded route answers 401 from the head: the 23.9 MiB it announces are never waited for.
TEST_F(HostileTest, GuardedRoutesRefuseBodiesWithoutCredentialsFromTheHead) {
  start(guardedBySeed());
  std::string head = "POST /api/products/import HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\n"
                     "Content-Length: 25060966\r\n";
  EXPECT_EQ(statusOfRawRequest(server->port(), head + "\r\n[{"), 401);
  EXPECT_EQ(statusOfRawRequest(server->port(), head + "Authorization: Basic a2V2b3I6ZXJyYWRh\r\n\r\n[{"), 401);
}

// A body far past an endpoint's limit still gets that endpoint's own message.
TEST_F(HostileTest, BodiesPastTheLimitGetTheEndpointsMessage) {
  start();
  const std::string big = "{\"password\":\"" + std::string((1 << 20) + 100, 'a') + "\"}";
  const Scenario cases[] = {
      {"login", "POST", "/api/login", big, 400, "requisicao invalida"},
      {"setup", "POST", "/api/setup", big, 400, "JSON invalido ou maior que 1 MB"},
      {"no route takes a body", "POST", "/api/unknown", big, 404},
  };
  runScenarios(*this, cases);
}

// Past five failures in a minute an address gets 429 before any check, even with the right password;
// a login or Basic check from anywhere else is not slowed, and the wait ends with the window.
TEST_F(HostileTest, FailedChecksAreThrottledPerAddress) {
  start(guardedBySeed());
  auto now = std::chrono::steady_clock::now();
  app.server->auth->throttle.clock = [&now] { return now; };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(get("/api/dashboard", wrongBasic).status, 401) << i;
  for (int i = 0; i < 2; ++i) EXPECT_EQ(call("POST", "/api/login", wrongLogin).status, 401) << i;

  Reply basic = get("/api/dashboard", rightBasic);
  EXPECT_EQ(basic.status, 429);
  EXPECT_EQ(basic.header("Retry-After"), "60");
  EXPECT_EQ(basic.body, std::string(httpapi::tooManyAttemptsMessage) + "\n");
  Reply login = call("POST", "/api/login", rightLogin);
  EXPECT_EQ(login.status, 429);
  EXPECT_EQ(errorOf(login), httpapi::tooManyAttemptsMessage);

  auto elsewhere = request("POST", "/api/login", rightLogin, "192.0.2.7:4000");
  http::Response response;
  app.Handler(elsewhere, response);
  EXPECT_EQ(response.status, 200);

  now += 60s;
  EXPECT_EQ(get("/api/dashboard", rightBasic).status, 200);
  // Success clears the count: failures start again from none.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(get("/api/dashboard", wrongBasic).status, 401) << i;
  EXPECT_EQ(get("/api/dashboard", rightBasic).status, 200);
}

// With every password slot taken, a terminal's settings update with Basic credentials waits for one,
// while lookups and the panel are answered.
TEST_F(HostileTest, PasswordChecksWaitOnlyBehindEachOther) {
  start(guardedBySeed());
  auto& slots = httpapi::passwordWork();
  for (unsigned i = 0; i < httpapi::passwordWorkLimit(); ++i) slots.acquire();
  auto update = std::async(std::launch::async, [this] {
    return call("PUT", "/api/v1/reader/config", "{}", wrongBasic).status;
  });
  EXPECT_EQ(get("/api/v1/price?barcode=789").status, 404);
  EXPECT_EQ(get("/healthz").status, 200);
  EXPECT_EQ(get("/").status, 200);
  EXPECT_EQ(update.wait_for(0s), std::future_status::timeout) << "the check waits for a slot";
  for (unsigned i = 0; i < httpapi::passwordWorkLimit(); ++i) slots.release();
  EXPECT_EQ(update.get(), 401);
}

}  // namespace
}  // namespace api_test
