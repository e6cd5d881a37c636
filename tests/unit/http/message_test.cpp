/*
 * Checks the message types without a network: header fields, the query, cookie and Basic
 * credentials read from a Request, and the text, cookies and redirects written to a Response. The
 * request tests fill in raw text as a client would send it and compare the decoded value, with
 * std::nullopt or false standing for a value that is absent or unusable. The response tests look
 * at the resulting fields and body directly.
 */
#include "http/message.h"

#include <gtest/gtest.h>

#include "http/cookie.h"

namespace http {
namespace {

// add() keeps earlier fields of the same name and get() answers with the first of them. set()
// leaves one: c=3 takes the place of a=1, and b=2 goes.
TEST(Headers, NamesIgnoreCaseAndSetReplacesEveryField) {
  Headers h;
  h.add("Set-Cookie", "a=1");
  h.add("set-cookie", "b=2");
  h.add("X-Other", "x");
  EXPECT_EQ(h.get("SET-COOKIE"), "a=1");
  EXPECT_EQ(h.values("Set-Cookie").size(), 2u);
  h.set("SET-cookie", "c=3");
  EXPECT_EQ(h.values("set-cookie"), std::vector<std::string_view>{"c=3"});
  EXPECT_EQ(h.fields().front().value, "c=3");  // keeps the first field's place
  h.remove("x-other");
  EXPECT_FALSE(h.has("X-Other"));
  EXPECT_EQ(h.get("X-Other"), "");
}

// An absent key gives nullopt, a key without a value gives an empty string. In "x+y%20z%2B" the
// plus becomes a blank, but %2B stays a plus, so plus signs must be replaced before the escapes
// are decoded, not after.
TEST(Request, QueryValueDecodesAsAFormAndDropsMalformedPairs) {
  struct Case {
    std::string query;
    std::string key;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {"barcode=7891234567890", "barcode", "7891234567890"},
      {"a=1&a=2", "a", "1"},
      {"a=x+y%20z%2B", "a", "x y z+"},
      {"a=%zz&a=2", "a", "2"},     // the bad pair is dropped, the next one counts
      {"a=%4", "a", std::nullopt},
      {"a%zz=1&a=3", "a", "3"},
      {"%61=5", "a", "5"},         // keys are decoded too
      {"a", "a", ""},              // present without a value
      {"a=", "a", ""},
      {"&&b=1&a=2", "a", "2"},
      {"a=1;b=2", "a", std::nullopt},  // a semicolon makes the pair invalid
      {"b=1", "a", std::nullopt},
      {"", "a", std::nullopt},
      {"a+b=c", "a b", "c"},
  };
  for (const auto& c : cases) {
    Request r;
    r.rawQuery = c.query;
    EXPECT_EQ(r.queryValue(c.key), c.want) << c.query;
  }
}

// Each line is a Cookie field of its own, and they are searched in order until a usable value
// turns up. In " v ;" the blank before the semicolon is dropped, while the leading one stays.
TEST(Request, CookieFollowsBrowserCookieSyntax) {
  struct Case {
    std::vector<std::string> lines;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {{"a=1; vantelora_session=tok; b=2"}, "tok"},
      {{"vantelora_session=\"tok\""}, "tok"},                              // quotes are removed
      {{"vantelora_session=first; vantelora_session=second"}, "first"},
      {{"a=1", "vantelora_session=other-line"}, "other-line"},
      {{"vantelora_session=a\"b; vantelora_session=ok"}, "ok"},            // invalid byte: skipped
      {{"  vantelora_session = v ;"}, " v"},                               // name trimmed, value kept
      {{"vantelora_session"}, ""},
      {{"Vantelora_Session=x"}, std::nullopt},                             // names are case-sensitive
      {{"other=1"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    Request r;
    for (const auto& line : c.lines) r.headers.add("cookie", line);
    EXPECT_EQ(r.cookie("vantelora_session"), c.want) << (c.lines.empty() ? "" : c.lines.front());
  }
}

// The scheme name ignores case, and the decoded text is split at its first colon, so a password
// may contain colons. Either half may be empty, but the colon must be there.
TEST(Request, BasicAuth) {
  struct Case {
    std::string header;
    bool ok;
    std::string user;
    std::string password;
  };
  const std::vector<Case> cases = {
      {"Basic a2V2b3I6c2VncmVkbw==", true, "kevor", "segredo"},
      {"bAsIc a2V2b3I6c2VncmVkbw==", true, "kevor", "segredo"},
      {"Basic dXNlcjpwYTpzcw==", true, "user", "pa:ss"},  // split at the first colon
      {"Basic OnA=", true, "", "p"},
      {"Basic Og==", true, "", ""},
      {"Basic a2V2b3I6\r\nc2VncmVkbw==", true, "kevor", "segredo"},  // line breaks skipped
      {"Basic dXNlcg==", false, "", ""},                  // no colon
      {"Basic dXNlcjpwYXNzMQ", false, "", ""},            // padding missing
      {"Basic dXNl=cjpw", false, "", ""},                 // padding inside
      {"Basic !!!!", false, "", ""},
      {"Basic", false, "", ""},
      {"Bearer a2V2b3I6c2VncmVkbw==", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    Request r;
    if (!c.header.empty()) r.headers.add("Authorization", c.header);
    // Starting from "unset" shows that an empty user or password was really written and not just
    // left alone.
    std::string user = "unset";
    std::string password = "unset";
    EXPECT_EQ(r.basicAuth(user, password), c.ok) << c.header;
    if (c.ok) {
      EXPECT_EQ(user, c.user) << c.header;
      EXPECT_EQ(password, c.password) << c.header;
    }
  }
}

// The response starts with another body and its length. Both must go: a Content-Length of 3 would
// contradict the 19 bytes written here.
TEST(Response, PlainTextWritesTextLineAndReplacesBody) {
  Response r;
  r.sharedBody = std::make_shared<const std::string>("old");
  r.setHeader("Content-Length", "3");
  r.plainText(404, "404 page not found");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "404 page not found\n");
  EXPECT_EQ(r.sharedBody, nullptr);
  EXPECT_EQ(r.headers.get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(r.headers.get("X-Content-Type-Options"), "nosniff");
  EXPECT_FALSE(r.headers.has("Content-Length"));
}

TEST(Cookie, FormatsSetCookie) {
  using namespace std::chrono_literals;
  Cookie session{.name = "vantelora_session", .value = "abc", .path = "/", .maxAge = 43200s, .httpOnly = true,
                 .sameSite = SameSite::Strict};
  EXPECT_EQ(formatCookie(session), "vantelora_session=abc; Path=/; Max-Age=43200; HttpOnly; SameSite=Strict");
  session.value.clear();
  // Zero and negative ages both come out as Max-Age=0, which tells the browser to delete the
  // cookie. A cookie with no age, as below, has no Max-Age at all.
  session.maxAge = 0s;
  EXPECT_EQ(formatCookie(session), "vantelora_session=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
  session.maxAge = -1s;
  EXPECT_EQ(formatCookie(session), "vantelora_session=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");

  EXPECT_EQ(formatCookie(Cookie{.name = "a", .value = "x y"}), "a=\"x y\"");
  // Semicolons, line breaks and quotes are removed from the value, and semicolons and line breaks
  // from the path, since they could end the attribute or the header line.
  EXPECT_EQ(formatCookie(Cookie{.name = "a", .value = "b;\r\nc\"", .path = "/p;q\n"}), "a=bc; Path=/pq");

  Response r;
  // A name with a blank in it cannot be repaired this way, so no field is added.
  setCookie(r, Cookie{.name = "bad name", .value = "v"});
  EXPECT_FALSE(r.headers.has("Set-Cookie"));
  setCookie(r, Cookie{.name = "a", .value = "1"});
  // Cookies need one field each, so the second must be added beside the first and not replace it.
  setCookie(r, Cookie{.name = "b", .value = "2"});
  EXPECT_EQ(r.headers.values("Set-Cookie"), (std::vector<std::string_view>{"a=1", "b=2"}));
}

// Location carries the target as given, while the link in the body has it escaped for HTML. A POST
// gets the status and Location only, without a body or a type.
TEST(Response, RedirectLinksToLocationForBrowsers) {
  Request get;
  get.method = "GET";
  Response r;
  redirect(get, r, "/a?b=<c>", 301);
  EXPECT_EQ(r.status, 301);
  EXPECT_EQ(r.headers.get("Location"), "/a?b=<c>");
  EXPECT_EQ(r.headers.get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(r.body, "<a href=\"/a?b=&lt;c&gt;\">Moved Permanently</a>.\n\n");

  Request post;
  post.method = "POST";
  Response p;
  redirect(post, p, "/x", 301);
  EXPECT_TRUE(p.body.empty());
  EXPECT_FALSE(p.headers.has("Content-Type"));
}

}  // namespace
}  // namespace http
