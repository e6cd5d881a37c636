/*
 * Calls the router's handler and admission functions directly, without a server, to check which
 * route a path reaches. Handlers made by named answer with their own name, so the response body
 * shows the route that was chosen. Paths that are not clean, or that lack the slash of a subtree
 * pattern, get a 301 instead of a handler. The admission function has to reach the same choice
 * from the head alone, before a body is read.
 */
#include "http/router.h"

#include <gtest/gtest.h>

#include <limits>

#include "http/path.h"

namespace http {
namespace {

Handler named(std::string name) {
  // The name is captured by copy because the handler outlives this call.
  return [name](const Request&, Response& response) { response.body = name; };
}

Response serve(const Handler& handler, std::string path, std::string query = "", std::string method = "GET") {
  Request request;
  request.method = std::move(method);
  request.path = std::move(path);
  request.rawQuery = std::move(query);
  Response response;
  handler(request, response);
  return response;
}

TEST(Router, MatchesExactAndSubtreePatternsLongestFirst) {
  Router router;
  router.handle("/", named("root"));
  router.handle("/healthz", named("health"));
  router.handle("/api/products", named("products"));
  router.handle("/api/products/", named("product"));
  router.handle("/api/missed/", named("missed"));
  router.handle("/api/import/profiles/", named("profile"));
  router.handle("/api/import/profiles", named("profiles"));
  // The patterns above are registered in no order of length, so the results cannot depend on the
  // order of registration.
  auto handler = router.asHandler();

  struct Case {
    std::string path;
    std::string query;
    int status;
    std::string bodyOrLocation;
  };
  // For /api/products/789 both "/" and "/api/products/" match and the longer one wins. /api/missed
  // has no exact pattern but a subtree below it, so it is redirected to the slash; /api/products
  // has both kinds and is served directly.
  const std::vector<Case> cases = {
      {"/healthz", "", 200, "health"},
      {"/healthz/", "", 200, "root"},  // exact patterns do not cover what lies below
      {"/api/products", "", 200, "products"},
      {"/api/products/", "", 200, "product"},
      {"/api/products/789", "", 200, "product"},
      {"/api/import/profiles", "", 200, "profiles"},       // exact pattern beats the redirect
      {"/api/import/profiles/abc/execute", "", 200, "profile"},
      {"/api/missed", "", 301, "/api/missed/"},
      {"/api/missed", "x=1&y=%20", 301, "/api/missed/?x=1&y=%20"},
      {"/api/unknown", "", 200, "root"},
      {"/", "", 200, "root"},
      // Paths that are not clean are redirected to their clean form, query kept.
      {"/a//b", "", 301, "/a/b"},
      {"/api/../healthz", "q=1", 301, "/healthz?q=1"},
      {"/api/products/./7", "", 301, "/api/products/7"},
      {"/../../etc/passwd", "", 301, "/etc/passwd"},
      {"//evil.example/x", "", 301, "/evil.example/x"},  // never a location naming another host
      {"/a b//\"<c>", "", 301, "/a%20b/%22%3Cc%3E"},
      {"/x/.", "", 301, "/x"},
      {"/x/../", "", 301, "/"},
  };
  for (const auto& c : cases) {
    auto response = serve(handler, c.path, c.query);
    EXPECT_EQ(response.status, c.status) << c.path;
    if (c.status == 301) {
      // A redirect is judged by its Location; the text of its body is left open.
      EXPECT_EQ(response.headers.get("Location"), c.bodyOrLocation) << c.path;
    } else {
      EXPECT_EQ(response.body, c.bodyOrLocation) << c.path;
    }
  }
}

TEST(Router, UnmatchedPathAnswers404PlainText) {
  Router router;
  router.handle("/healthz", named("health"));
  router.handle("/api/missed/", named("missed"));
  // Without a "/" pattern nothing catches the rest. /healthzz and /api/missedx show that a pattern
  // matches whole segments, not just leading characters.
  for (std::string path : {"/", "/api/unknown", "/healthzz", "/api/missedx"}) {
    auto response = serve(router.asHandler(), path);
    EXPECT_EQ(response.status, 404) << path;
    EXPECT_EQ(response.body, "404 page not found\n");
    EXPECT_EQ(response.headers.get("Content-Type"), "text/plain; charset=utf-8");
  }
}

TEST(Router, RefusesBadOrDuplicatePatterns) {
  Router router;
  router.handle("/a", named("a"));
  // A second handler for the same pattern is an error, not a replacement. A pattern must also
  // begin with a slash, so the empty one is refused.
  EXPECT_THROW(router.handle("/a", named("again")), std::invalid_argument);
  EXPECT_THROW(router.handle("", named("empty")), std::invalid_argument);
  EXPECT_THROW(router.handle("a/", named("relative")), std::invalid_argument);
}

TEST(Path, CleanPath) {
  // A trailing slash survives, but a final dot segment leaves none: /a/./b/. becomes /a/b. Going
  // above the root stays at the root, and "..." is an ordinary name.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "/"}, {"/", "/"}, {"a/b", "/a/b"}, {"/a/b/", "/a/b/"}, {"//a///b//", "/a/b/"},
      {"/a/./b/.", "/a/b"}, {"/a/b/../..", "/"}, {"/../a", "/a"}, {"/a/../../b/", "/b/"}, {"/...", "/..."},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(cleanPath(in), want) << in;
    EXPECT_TRUE(isCleanPath(want)) << want;
    // isCleanPath must agree with cleanPath: a path is clean exactly when cleaning leaves it
    // unchanged. If the two disagreed, the router could redirect a path to itself.
    EXPECT_EQ(isCleanPath(in), in == want) << in;
  }
}

// The head is judged by the route that will serve it; what the router answers itself takes no body.
TEST(Router, AdmitsByTheRouteThatServes) {
  Router router;
  // The optional third argument is the route's own check of the head; here it limits the body to 7
  // bytes.
  router.handle("/api/products/", named("product"), [](const Request&) { return Admission{.bodyLimit = 7}; });
  router.handle("/upload", named("upload"));
  auto admit = router.asAdmit();
  struct Case {
    std::string path;
    size_t bodyLimit;
  };
  // A limit of 0 marks what the router answers by itself, since a redirect or a 404 has no use for
  // a body.
  const Case cases[] = {
      {"/api/products/789", 7},
      {"/upload", std::numeric_limits<size_t>::max()},  // no check of its own: the server's cap
      {"/api/products", 0},                             // redirected to the slash
      {"/upload/../upload", 0},                         // redirected to the clean path
      {"/nothing", 0},                                  // 404
  };
  for (const auto& c : cases) {
    Request head;
    head.method = "POST";
    head.path = c.path;
    auto admission = admit(head);
    // Even for a 404 the admission holds no answer; the limit is what changes, and the handler
    // gives the response later.
    EXPECT_FALSE(admission.answer) << c.path;
    EXPECT_EQ(admission.bodyLimit, c.bodyLimit) << c.path;
  }
}

}  // namespace
}  // namespace http
