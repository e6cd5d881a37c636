// What every endpoint shares: health, routing answers, security headers, JSON bodies and their limits.
#include <string>

#include "api/api_fixture.h"
#include "api/scenarios.h"

namespace api_test {
namespace {

// Pairs of header name and exact value. A pair added here is checked in each test that calls
// expectSecurityHeaders.
const char* const securityHeaderNames[][2] = {
    {"X-Content-Type-Options", "nosniff"}, {"Referrer-Policy", "no-referrer"}, {"X-Frame-Options", "DENY"}};

// An absent header reads as "" from Reply::header, so it fails as a mismatch instead of being
// passed over. EXPECT lets the loop go on after a failure, and the printed name tells which header
// was wrong.
void expectSecurityHeaders(const Reply& reply) {
  for (const auto& [name, value] : securityHeaderNames) EXPECT_EQ(reply.header(name), value) << name;
}

TEST_F(ApiTest, HealthAnswersOkWithSecurityHeaders) {
  start();
  // The body is compared whole, so its closing line break is part of the answer's contract.
  Reply ok = get("/healthz");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "{\"status\":\"ok\"}\n");
  EXPECT_EQ(ok.header("Content-Type"), jsonType);
  expectSecurityHeaders(ok);

  // A path that exists but is asked with the wrong method answers 405 and lists the methods it
  // takes, where an unknown path would answer 404.
  Reply post = call("POST", "/healthz");
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(post.header("Allow"), "GET");
  EXPECT_EQ(post.body, "{\"error\":\"metodo nao permitido\"}\n");
}

TEST_F(ApiTest, UnknownPathsAndSubtreeRedirects) {
  start();
  // A path without a route is answered in plain text, unlike the JSON errors of the routes, but it
  // still carries the security headers.
  Reply unknown = get("/api/unknown");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body, "404 page not found\n");
  EXPECT_EQ(unknown.header("Content-Type"), "text/plain; charset=utf-8");
  expectSecurityHeaders(unknown);

  // Without its last slash the subtree's path is redirected to the form that has it. The client
  // does not follow redirects, so the 301 itself is what arrives here.
  Reply redirect = get("/api/missed");
  EXPECT_EQ(redirect.status, 301);
  EXPECT_EQ(redirect.header("Location"), "/api/missed/");
}

TEST_F(ApiTest, PanelFilesAtTheRoot) {
  start();
  Reply index = get("/");
  EXPECT_EQ(index.status, 200);
  // Only the start is compared, which leaves the charset parameter free.
  EXPECT_TRUE(index.header("Content-Type").starts_with("text/html")) << index.header("Content-Type");
  // The tag is searched without its closing bracket, so that attributes such as a language may
  // follow.
  EXPECT_NE(index.body.find("<html"), std::string::npos);
  expectSecurityHeaders(index);
}

// The panel's files run only the server's own scripts, styles and images; the API's answers need no
// policy of their own.
TEST_F(ApiTest, PanelFilesCarryTheContentPolicy) {
  start();
  // The page, scripts, a style sheet and an image are asked one by one, because the policy has to
  // come with each file and not only with the page.
  for (const char* path : {"/", "/app.js", "/style.css", "/tutorial.js", "/img/terminal.webp"}) {
    Reply file = get(path);
    EXPECT_EQ(file.status, 200) << path;
    const std::string policy = file.header("Content-Security-Policy");
    // Directives are searched one at a time, so their order and further directives in the policy
    // do not matter.
    for (const char* directive : {"default-src 'self'", "script-src 'self'", "style-src 'self'", "img-src 'self'",
                                  "frame-ancestors 'none'"}) {
      EXPECT_NE(policy.find(directive), std::string::npos) << path << ": " << policy;
    }
    // The search above is not enough for this: "script-src 'self' 'unsafe-inline'" also contains
    // "script-src 'self'".
    EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos) << policy;
    expectSecurityHeaders(file);
  }
}

// No page in a browser of a computer that reaches the server drives it: a change from another site's
// page is refused, and, where the guard is off (loopback listen), so is any request naming a Host that
// is not this computer (DNS rebinding). Terminals and the panel, by address or by name, are unaffected.
TEST_F(ApiTest, PagesOfOtherSitesAreRefused) {
  // Its barcode is the one deleted before each case and the one the terminal lookup asks for; the
  // three have to stay the same.
  const std::string product = R"({"barcode":"7","name":"Sal","price":2})";
  const std::string otherSite = "requisicao de outro site recusada";
  const std::string foreignHost = "abra o painel pelo endereco deste computador (localhost ou 127.0.0.1)";
  // guardOn picks which of the two server runs below a case belongs to. With "-" as the error only
  // a status other than 403 is required, and the status field is not compared.
  struct Case {
    const char* name;
    bool guardOn;
    const char* method;
    const char* path;
    HeaderList headers;
    int status;
    std::string error;  // empty: answered by the route; "-": anything but the refusal
  };
  const Case cases[] = {
      {"no-cors POST from a page", false, "POST", "/api/products",
       {{"Origin", "http://evil.example"}, {"Content-Type", "text/plain"}, {"Sec-Fetch-Site", "cross-site"}}, 403,
       otherSite},
      {"Origin alone names another site", false, "POST", "/api/products", {{"Origin", "http://evil.example"}}, 403,
       otherSite},
      {"opaque origin", false, "DELETE", "/api/products/1", {{"Origin", "null"}}, 403, otherSite},
      {"cross-site fetch without Origin", false, "PUT", "/api/bling/config", {{"Sec-Fetch-Site", "cross-site"}}, 403,
       otherSite},
      {"same port, other host", false, "POST", "/api/products", {{"Origin", "http://127.0.0.2:1"}}, 403, otherSite},
      {"rebinding read of profiles", false, "GET", "/api/import/profiles", {{"Host", "evil.example:8080"}}, 403,
       foreignHost},
      {"rebinding read of Bling", false, "GET", "/api/bling/config", {{"Host", "evil.example"}}, 403, foreignHost},
      {"rebinding read of the panel", false, "GET", "/", {{"Host", "127.0.0.1.evil.example"}}, 403, foreignHost},
      {"guard on: the panel by the machine's name", true, "GET", "/api/setup", {{"Host", "caixa-01:8080"}}, 200, ""},
      {"panel's own change", false, "POST", "/api/products",
       {{"Origin", "http://127.0.0.1:8080"}, {"Host", "127.0.0.1:8080"}, {"Sec-Fetch-Site", "same-origin"}}, 201, ""},
      {"panel opened as localhost", false, "POST", "/api/products",
       {{"Origin", "http://LOCALHOST:8080"}, {"Host", "localhost:8080"}}, 201, ""},
      {"panel over IPv6 loopback", false, "GET", "/api/import/profiles", {{"Host", "[::1]:8080"}}, 200, ""},
      {"127.x and no port", false, "GET", "/api/import/profiles", {{"Host", "127.8.9.10"}}, 200, ""},
      {"a tool without Origin", false, "POST", "/api/products", {}, 201, ""},
      {"terminal lookup with a foreign Host", false, "GET", "/api/v1/price?barcode=7", {{"Host", "192.168.0.10:8080"}},
       404, ""},
      {"terminal health with a foreign Host", false, "GET", "/healthz", {{"Host", "servidor.local"}}, 200, ""},
      {"ERP callback from Bling's page", false, "GET", "/api/bling/callback?code=x&state=y",
       {{"Host", "evil.example"}, {"Sec-Fetch-Site", "cross-site"}}, 400, "-"},
  };
  // The guard is part of the server's configuration, so each of its two states needs a restart;
  // the cases of the other state are skipped in that run.
  for (bool guardOn : {false, true}) {
    httpapi::Config config;
    config.ProtectAdmin = guardOn;
    restart(config);
    for (const Case& c : cases) {
      if (c.guardOn != guardOn) continue;
      // Each change starts from no product, so that a product created before answers the same.
      (void)call("DELETE", "/api/products/7");
      // The method is a C string, so it is wrapped in std::string to compare its text and not its
      // address. Only POST carries the product; the other methods go with an empty body.
      Reply reply = call(c.method, c.path, std::string(c.method) == "POST" ? product : "", c.headers);
      if (c.error == "-") {
        EXPECT_NE(reply.status, 403) << c.name << ": " << reply.body;
        continue;
      }
      EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
      // Where the route itself answers, the body differs from one path to another, so the status
      // alone decides.
      if (!c.error.empty()) {
        EXPECT_EQ(reply.body, "{\"error\":\"" + c.error + "\"}\n") << c.name;
      }
    }
  }
}

TEST_F(ApiTest, JSONBodyRules) {
  start();
  const std::string product = R"({"barcode":"1","name":"Arroz","price":2.5})";
  const std::string invalid = "JSON invalido ou maior que 1 MB";
  // The last two rows differ by one byte around 1048576 (1024 * 1024). The product takes 42 bytes,
  // so 1048534 spaces fill the body to the limit and 1048535 pass it. White space after the object
  // is accepted, as the row before shows, so size is the only reason left for the refusal. Two
  // objects in a row get a text of their own, because the first one is valid by itself.
  const Scenario cases[] = {
      {"undeclared member", "POST", "/api/products", R"({"barcode":"1","name":"Arroz","price":2.5,"id":7})", 400, invalid},
      {"member without it", "POST", "/api/products", product, 201},
      {"two objects", "POST", "/api/products", product + product, 400, "envie apenas um objeto JSON"},
      {"trailing white space", "POST", "/api/products", product + "  \n\n ", 201},
      {"price as text", "POST", "/api/products", R"({"barcode":"1","name":"Arroz","price":"2.5"})", 400, invalid},
      {"not JSON", "POST", "/api/products", "{barcode", 400, invalid},
      {"empty body", "POST", "/api/products", "", 400, invalid},
      {"exactly 1 MB", "POST", "/api/products", product + std::string(1048576 - product.size(), ' '), 201},
      {"1 MB and one byte", "POST", "/api/products", product + std::string(1048577 - product.size(), ' '), 400, invalid},
  };
  runScenarios(*this, cases);
}

// The route table answers methods a route does not declare, after the guard; a path under "/api/" that no
// route serves is not found whatever the method.
TEST_F(ApiTest, MethodsAndUnknownPaths) {
  start();
  const std::string notAllowed = "metodo nao permitido";
  // "/api" and "/api/" have to answer 404 themselves and not fall through to the panel served at
  // the root. "%20" decodes to a single space, which does not count as a key. A literal slash
  // splits the key into two path segments, which the item's route does not match; the next test
  // sends it encoded.
  const Scenario cases[] = {
      {"list takes GET and POST", "DELETE", "/api/products", "", 405, notAllowed, "GET, POST"},
      {"item takes PUT and DELETE", "GET", "/api/products/1", "", 405, notAllowed, "PUT, DELETE"},
      {"download takes HEAD too", "POST", "/api/v1/firmware/download", "", 405, notAllowed, "GET, HEAD"},
      {"logout takes any method", "PATCH", "/api/logout", "", 204},
      {"unknown API path, POST", "POST", "/api/unknown", "", 404},
      {"unknown API path, DELETE", "DELETE", "/api/nothing/here", "", 404},
      {"the API's own folder, GET", "GET", "/api", "", 404},
      {"the API's own folder, POST", "POST", "/api", "", 404},
      {"the API's folder with its slash", "GET", "/api/", "", 404},
      {"unknown panel path, POST", "POST", "/nothing.js", "", 404},
      {"item without key", "DELETE", "/api/products/%20", "", 404},
      {"key with a literal slash", "DELETE", "/api/products/a/b", "", 404},
  };
  runScenarios(*this, cases);
  // The rows above give no body for the unknown paths, so the plain text is compared here, with
  // POST to show that it is not tied to GET.
  for (const char* path : {"/api/unknown", "/api"}) EXPECT_EQ(call("POST", path).body, "404 page not found\n") << path;
}

// A barcode holding "/" is created through the list and reached through its item sent as "%2F".
TEST_F(ApiTest, BarcodeWithSlashIsReachable) {
  start();
  // ASSERT, because the rows below have nothing to act on when the product was not created.
  ASSERT_EQ(call("POST", "/api/products", R"({"barcode":"12/34","name":"Fardo","price":9})").status, 201);
  // The order matters: the update needs the product, and the last row needs it deleted. Both "%2F"
  // and "%2f" are sent, since hexadecimal digits may come in either case. The error text of the
  // last row comes from the product route, so the path was matched even though nothing was found.
  const Scenario cases[] = {
      {"update", "PUT", "/api/products/12%2F34", R"({"name":"Fardo 6","price":10})", 200},
      {"delete", "DELETE", "/api/products/12%2f34", "", 204},
      {"gone", "DELETE", "/api/products/12%2F34", "", 404, "produto nao encontrado"},
  };
  runScenarios(*this, cases);
}

TEST_F(ApiTest, GuardedRoutesAnswerWithoutCredentialsWhenProtectionIsOff) {
  start();
  for (const char* path : {"/api/dashboard", "/api/history", "/api/products", "/api/admin/password"}) {
    EXPECT_EQ(get(path).status, 200) << path;
  }
}

TEST_F(ApiTest, BadInputIsRefusedAndTheServerKeepsServing) {
  start();
  // The first body is 5242880 bytes, past the 1 MB limit, while the nested one has only 200000, so
  // it is refused for its content and not its size. 1e999 is beyond what a double can hold. The
  // two pages are the largest and smallest 64-bit integers: multiplying the first by a page size
  // of 200 would overflow, and the answer still has to be an ordinary 200.
  const Scenario cases[] = {
      {"5 MB of brackets", "POST", "/api/products", std::string(5 << 20, '['), 400},
      {"deep nesting", "POST", "/api/products", std::string(100000, '[') + std::string(100000, ']'), 400},
      {"not UTF-8", "POST", "/api/products", "\xff\xfe{\"barcode\":", 400},
      {"barcode as number", "POST", "/api/products", R"({"barcode":1,"name":"x","price":1})", 400},
      {"price out of range", "PUT", "/api/products/1", R"({"price":1e999})", 400},
      {"password as list", "POST", "/api/setup", R"({"password":["a"]})", 400},
      {"password as bool", "PUT", "/api/admin/password", R"({"new_password":true})", 400},
      {"login not an object", "POST", "/api/login", "[[[[", 400},
      {"last page", "GET", "/api/products?page=9223372036854775807&page_size=200", "", 200},
      {"page before the first", "GET", "/api/products?page=-9223372036854775808", "", 200},
  };
  runScenarios(*this, cases);
  // Asked last, to show that the process survived the input above.
  EXPECT_EQ(get("/healthz").status, 200);
}

}  // namespace
}  // namespace api_test
