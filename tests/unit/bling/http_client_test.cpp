// The HTTP client under the Bling client, against the fake service: what goes out, what comes back, and
// where it stops.
#include "bling/http_client.h"

#include <gtest/gtest.h>

#include "support/fake_bling.h"

namespace bling {
namespace {

using namespace std::chrono_literals;

// GoogleTest builds a new fixture for each test, so scripted answers and recorded requests never
// carry over from one test to the next.
class HttpClientTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test talks to a service
    // that did not start.
    ASSERT_TRUE(fake.start());
    fake.setTokens("access-0", "refresh-0");
  }
  // The bearer token repeats the access token handed to the fake in SetUp; change the two
  // together.
  HttpRequest productsRequest(size_t maxBodyBytes) const {
    return HttpRequest{"GET", fake.origin() + "/Api/v3/produtos?pagina=1", {"Authorization: Bearer access-0"}, "",
                       maxBodyBytes};
  }

  fake_bling::FakeBling fake{fake_bling::Options{.redirectURI = "http://127.0.0.1:1/callback"}};
  util::Context ctx;
};

TEST_F(HttpClientTest, PostsTheBodyAndHeaders) {
  HttpClient client(5s);
  HttpRequest request{"POST", fake.origin() + "/Api/v3/oauth/token",
                      {"Content-Type: application/x-www-form-urlencoded", "Accept: 1.0"},
                      "grant_type=x&a=%C3%A9",
                      1000};
  auto answer = client.send(ctx, request);
  ASSERT_TRUE(answer) << answer.error().text();
  // A refusal comes back as a successful send carrying its status, not as an error.
  EXPECT_EQ(answer->status, 401);  // no client credentials
  auto seen = fake.requestsTo("/Api/v3/oauth/token");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  // The percent escapes must arrive as written, neither decoded nor escaped a second time.
  EXPECT_EQ(seen[0].body, "grant_type=x&a=%C3%A9");
  EXPECT_EQ(seen[0].contentType, "application/x-www-form-urlencoded");
  EXPECT_EQ(seen[0].accept, "1.0");
}

// A redirect is an answer like any other; following it would reach a port where nothing listens.
TEST_F(HttpClientTest, RedirectsAreNotFollowed) {
  HttpClient client(5s);
  const std::string url = fake.origin() + "/Api/v3/oauth/authorize?client_id=client-1&response_type=code&state=s";
  auto answer = client.send(ctx, {"GET", url, {}, "", 1000});
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->status, 302);
}

TEST_F(HttpClientTest, BodyIsCutAtTheCeilingAndTheClientGoesOn) {
  HttpClient client(5s);
  // 9 bytes of opening, 200000 spaces and 2 of closing make 200011 bytes, far over the first
  // ceiling of 1000.
  const std::string body = R"({"data":[)" + std::string(200000, ' ') + "]}";
  fake.scriptAPI({{200, body}, {200, body}});
  // Cutting is not reported as an error: the status stays 200 and the body is the first 1000
  // bytes, so a caller cannot tell from success alone that it has everything.
  auto cut = client.send(ctx, productsRequest(1000));
  ASSERT_TRUE(cut) << cut.error().text();
  EXPECT_EQ(cut->status, 200);
  EXPECT_EQ(cut->body, body.substr(0, 1000));
  // The ceiling is inclusive: a body of exactly that size comes back whole, here on the same
  // client that just cut one short.
  auto whole = client.send(ctx, productsRequest(body.size()));
  ASSERT_TRUE(whole) << whole.error().text();
  EXPECT_EQ(whole->body, body);
}

// The client's own time-out is a transport failure; the caller's deadline is the caller's error.
TEST_F(HttpClientTest, TimeOutsAndDeadlines) {
  // Each answer is held back 3 s, past both 200 ms limits below but well within the patient
  // client's 30 s.
  fake.scriptAPI({{200, "{}", 3s}, {200, "{}", 3s}});
  HttpClient quick(200ms);
  auto timedOut = quick.send(ctx, productsRequest(100));
  ASSERT_FALSE(timedOut);
  EXPECT_TRUE(timedOut.error().text().starts_with("GET " + fake.origin() + "/Api/v3/produtos"))
      << timedOut.error().text();
  EXPECT_FALSE(timedOut.error().is(util::ErrDeadlineExceeded));

  HttpClient patient(30s);
  auto cutShort = patient.send(ctx.withTimeout(200ms), productsRequest(100));
  ASSERT_FALSE(cutShort);
  EXPECT_TRUE(cutShort.error().is(util::ErrDeadlineExceeded)) << cutShort.error().text();
}

TEST_F(HttpClientTest, OnlyHttpAndHttpsAreSpoken) {
  HttpClient client(5s);
  // A client that spoke file would find /etc/passwd on a Unix system and succeed, so that URL
  // tests the refusal itself and not just a failed connection.
  for (const char* url : {"ftp://127.0.0.1:1/x", "file:///etc/passwd", "gopher://127.0.0.1:1/"}) {
    auto answer = client.send(ctx, {"GET", url, {}, "", 100});
    ASSERT_FALSE(answer) << url;
    EXPECT_TRUE(answer.error().text().starts_with(std::string("GET ") + url + ": ")) << answer.error().text();
  }
}

}  // namespace
}  // namespace bling
