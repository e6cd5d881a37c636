/*
 * Runs the handler that staticFiles builds from a table of embedded files and checks which path
 * gives which bytes and type, what is answered 404, and how methods and the index file's own name
 * are treated. The tests go through get(), which calls the handler directly on a Request and a
 * Response, so no server or socket takes part.
 */
#include "http/static.h"

#include <gtest/gtest.h>

#include <array>

namespace http {
namespace {

// The tests pick entries by index, so the order matters. The WEBP entry gives its length, 4 + 4 +
// 4 = 12, because a view built from the bare literal would end at the first zero byte.
constexpr std::array<EmbeddedFile, 5> files = {{
    {"index.html", "<!doctype html><title>painel</title>"},
    {"app.js", "console.log(1)"},
    {"style.css", "body{}"},
    {"img/terminal.webp", std::string_view("RIFF\0\0\0\0WEBP", 12)},
    {"img/reset-code.svg", "<svg/>"},
}};

Response get(std::string path, std::string method = "GET", std::string query = "") {
  Request request;
  request.method = std::move(method);
  request.path = std::move(path);
  request.rawQuery = std::move(query);
  Response response;
  staticFiles(files)(request, response);
  return response;
}

TEST(StaticFiles, ServesFilesWithTypeByExtension) {
  struct Case {
    std::string path;
    std::string_view body;
    std::string type;
  };
  const std::vector<Case> cases = {
      {"/", files[0].data, "text/html; charset=utf-8"},
      {"/app.js", files[1].data, "text/javascript; charset=utf-8"},
      {"/style.css", files[2].data, "text/css; charset=utf-8"},
      {"/img/terminal.webp", files[3].data, "image/webp"},
      {"/img/reset-code.svg", files[4].data, "image/svg+xml"},
  };
  for (const auto& c : cases) {
    auto response = get(c.path);
    EXPECT_EQ(response.status, 200) << c.path;
    EXPECT_EQ(response.body, c.body) << c.path;
    EXPECT_EQ(response.headers.get("Content-Type"), c.type) << c.path;
  }
  // The extension is matched whatever its case, and a dot in a folder name does not count as one.
  EXPECT_EQ(contentTypeFor("a.JSON"), "application/json");
  EXPECT_EQ(contentTypeFor("favicon.ico"), "image/x-icon");
  EXPECT_EQ(contentTypeFor("notes.txt"), "text/plain; charset=utf-8");
  EXPECT_EQ(contentTypeFor("img.d/file"), "application/octet-stream");
}

// Paths must match a table name as written: "/img/../app.js" is not resolved to "/app.js", and
// extra slashes are not dropped.
TEST(StaticFiles, NamesOutsideTheTreeOrUnknownAre404) {
  for (std::string path : {"/missing.js", "/img/", "/img", "/../index.html", "/img/../app.js", "//app.js",
                           "/app.js/", "/index.html/"}) {
    auto response = get(path);
    EXPECT_EQ(response.status, 404) << path;
    EXPECT_EQ(response.body, "404 page not found\n") << path;
  }
}

TEST(StaticFiles, HeadAndMethods) {
  auto head = get("/app.js", "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers.get("Content-Length"), std::to_string(files[1].data.size()));
  EXPECT_EQ(head.headers.get("Content-Type"), "text/javascript; charset=utf-8");

  auto post = get("/app.js", "POST");
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(post.headers.get("Allow"), "GET, HEAD");
  EXPECT_EQ(get("/missing.js", "POST").status, 404);  // no file to refuse the method of

  // The index has one address, "/", and the redirect to it keeps the query.
  auto index = get("/index.html", "GET", "v=2");
  EXPECT_EQ(index.status, 301);
  EXPECT_EQ(index.headers.get("Location"), "/?v=2");
}

}  // namespace
}  // namespace http
