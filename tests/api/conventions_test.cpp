// What every endpoint shares: health, routing answers, security headers, JSON bodies and their limits.
#include <string>

#include "api/api_fixture.h"

namespace api_test {
namespace {

const char* const securityHeaderNames[][2] = {
    {"X-Content-Type-Options", "nosniff"}, {"Referrer-Policy", "no-referrer"}, {"X-Frame-Options", "DENY"}};

void expectSecurityHeaders(const Reply& reply) {
  for (const auto& [name, value] : securityHeaderNames) EXPECT_EQ(reply.header(name), value) << name;
}

TEST_F(ApiTest, HealthAnswersOkWithSecurityHeaders) {
  start();
  Reply ok = get("/healthz");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "{\"status\":\"ok\"}\n");
  EXPECT_EQ(ok.header("Content-Type"), jsonType);
  expectSecurityHeaders(ok);

  Reply post = call("POST", "/healthz");
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(post.header("Allow"), "GET");
  EXPECT_EQ(post.body, "{\"error\":\"metodo nao permitido\"}\n");
}

TEST_F(ApiTest, UnknownPathsAndSubtreeRedirects) {
  start();
  Reply unknown = get("/api/unknown");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body, "404 page not found\n");
  EXPECT_EQ(unknown.header("Content-Type"), "text/plain; charset=utf-8");
  expectSecurityHeaders(unknown);

  Reply redirect = get("/api/missed");
  EXPECT_EQ(redirect.status, 301);
  EXPECT_EQ(redirect.header("Location"), "/api/missed/");
}

TEST_F(ApiTest, PanelFilesAtTheRoot) {
  start();
  Reply index = get("/");
  EXPECT_EQ(index.status, 200);
  EXPECT_TRUE(index.header("Content-Type").starts_with("text/html")) << index.header("Content-Type");
  EXPECT_NE(index.body.find("<html"), std::string::npos);
  expectSecurityHeaders(index);
}

TEST_F(ApiTest, JSONBodyRules) {
  start();
  const std::string product = R"({"barcode":"1","name":"Arroz","price":2.5})";
  struct Case {
    const char* what;
    std::string body;
    int status;
    std::string error;
  } cases[] = {
      {"undeclared member", R"({"barcode":"1","name":"Arroz","price":2.5,"id":7})", 400, "JSON invalido ou maior que 1 MB"},
      {"member without it", product, 201, ""},
      {"two objects", product + product, 400, "envie apenas um objeto JSON"},
      {"trailing white space", product + "  \n\n ", 201, ""},
      {"price as text", R"({"barcode":"1","name":"Arroz","price":"2.5"})", 400, "JSON invalido ou maior que 1 MB"},
      {"not JSON", "{barcode", 400, "JSON invalido ou maior que 1 MB"},
      {"empty body", "", 400, "JSON invalido ou maior que 1 MB"},
      {"exactly 1 MB", product + std::string(1048576 - product.size(), ' '), 201, ""},
      {"1 MB and one byte", product + std::string(1048577 - product.size(), ' '), 400, "JSON invalido ou maior que 1 MB"},
  };
  for (const auto& c : cases) {
    Reply reply = call("POST", "/api/products", c.body);
    EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
    if (!c.error.empty()) {
      EXPECT_EQ(errorOf(reply), c.error) << c.what;
    }
  }
}

TEST_F(ApiTest, GuardedRoutesAnswerWithoutCredentialsWhenProtectionIsOff) {
  start();
  for (const char* path : {"/api/dashboard", "/api/history", "/api/products", "/api/admin/password"}) {
    EXPECT_EQ(get(path).status, 200) << path;
  }
}

TEST_F(ApiTest, BadInputIsRefusedAndTheServerKeepsServing) {
  start();
  struct Case {
    const char* method;
    const char* target;
    std::string body;
    int status;
  } cases[] = {
      {"POST", "/api/products", std::string(5 << 20, '['), 400},
      {"POST", "/api/products", std::string(100000, '[') + std::string(100000, ']'), 400},
      {"POST", "/api/products", "\xff\xfe{\"barcode\":", 400},
      {"POST", "/api/products", R"({"barcode":1,"name":"x","price":1})", 400},
      {"PUT", "/api/products/1", R"({"price":1e999})", 400},
      {"POST", "/api/setup", R"({"password":["a"]})", 400},
      {"PUT", "/api/admin/password", R"({"new_password":true})", 400},
      {"POST", "/api/login", "[[[[", 400},
      {"GET", "/api/products?page=9223372036854775807&page_size=200", "", 200},
      {"GET", "/api/products?page=-9223372036854775808", "", 200},
  };
  for (const auto& c : cases) {
    Reply reply = call(c.method, c.target, c.body);
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(get("/healthz").status, 200);
  }
}

}  // namespace
}  // namespace api_test
