/*
 * Runs parseRequest on complete byte strings and checks its three outcomes: a complete request, a
 * refusal with an HTTP status, or a need for more bytes. The parse wrapper fixes small limits so
 * that oversized input stays short. On success the Request holds the parsed fields, while the
 * result tells how many bytes were consumed and whether the connection may stay open.
 */
#include "http/parse.h"

#include <gtest/gtest.h>

namespace http {
namespace {

using Kind = ParseResult::Kind;

// Many cases below are sized against these defaults, so changing 4096 or 64 means changing their
// lengths too.
ParseResult parse(std::string_view bytes, Request& out, size_t maxHeader = 4096, size_t maxBody = 64) {
  return parseRequest(bytes, maxHeader, maxBody, out);
}

TEST(ParseRequest, ReadsMethodTargetPathQueryHeadersAndBody) {
  Request r;
  auto result = parse(
      "POST /api/v1/price%20x/%2F?barcode=78%2B9&x=a+b HTTP/1.1\r\nHost: h\r\nX-Terminal-ID: t1\r\n"
      "Content-Length: 5\r\n\r\nhello",
      r);
  ASSERT_EQ(result.kind, Kind::complete);
  EXPECT_TRUE(result.keepAlive);
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/api/v1/price%20x/%2F?barcode=78%2B9&x=a+b");
  // The path is percent-decoded once: %20 becomes a space and %2F a slash, which leaves two
  // slashes at the end. The target and the query keep their escapes, and the plus sign stays a
  // plus.
  EXPECT_EQ(r.path, "/api/v1/price x//");
  EXPECT_EQ(r.rawQuery, "barcode=78%2B9&x=a+b");
  EXPECT_EQ(r.header("x-terminal-id"), "t1");
  EXPECT_EQ(r.body, "hello");
}

TEST(ParseRequest, ChunkedBodyAndAbsoluteTarget) {
  Request r;
  auto result = parse(
      "PUT http://example.test:8080/a%41?q HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
      "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
      r);
  ASSERT_EQ(result.kind, Kind::complete);
  // The scheme and host of an absolute target are dropped, and %41 decodes to A.
  EXPECT_EQ(r.path, "/aA");
  EXPECT_EQ(r.rawQuery, "q");
  EXPECT_EQ(r.body, "abcde");
}

TEST(ParseRequest, ConnectionPersistenceAndPipelining) {
  const std::string first = "GET /a HTTP/1.1\r\nHost: h\r\n\r\n";
  Request r;
  auto result = parse(first + "GET /b HTTP/1.1\r\nHost: h\r\n\r\n", r);
  ASSERT_EQ(result.kind, Kind::complete);
  // The second request must stay untouched: consumed stops right at its first byte, so a caller
  // can go on parsing from there.
  EXPECT_EQ(result.consumed, first.size());
  EXPECT_EQ(r.path, "/a");

  struct Case {
    std::string request;
    bool keepAlive;
  };
  // HTTP/1.1 persists unless told to close; HTTP/1.0 closes unless told to keep alive. The 1.0
  // requests also pass without a Host header, which 1.1 requires.
  const std::vector<Case> cases = {
      {"GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n", false},
      {"GET / HTTP/1.0\r\n\r\n", false},
      {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true},
  };
  for (const auto& c : cases) {
    Request request;
    auto got = parse(c.request, request);
    ASSERT_EQ(got.kind, Kind::complete) << c.request;
    EXPECT_EQ(got.keepAlive, c.keepAlive) << c.request;
  }
}

TEST(ParseRequest, RefusesWhatTheServerCannotServe) {
  struct Case {
    std::string name;
    std::string bytes;
    int status;
  };
  // Broken syntax and ambiguous framing give 400, an unsupported coding 501. A header of over 5000
  // bytes passes the 4096 limit. Content-Length 65 is refused from the head alone, as no body
  // follows. In the last case the first chunk, hex 40, fills the 64 bytes exactly and the one-byte
  // chunk after it crosses the limit.
  const std::vector<Case> cases = {
      {"garbage", "hello\r\n\r\n", 400},
      {"bad version", "GET / HTTP/2.5\r\nHost: h\r\n\r\n", 400},
      {"space in target", "GET /a b HTTP/1.1\r\nHost: h\r\n\r\n", 400},
      {"bad escape", "GET /a%zz HTTP/1.1\r\nHost: h\r\n\r\n", 400},
      {"asterisk", "OPTIONS * HTTP/1.1\r\nHost: h\r\n\r\n", 400},
      {"unrooted absolute path", "GET http://h:.8080/a HTTP/1.1\r\nHost: h\r\n\r\n", 400},
      {"no host", "GET / HTTP/1.1\r\n\r\n", 400},
      {"two hosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
      {"bad header", "GET / HTTP/1.1\r\nHost: h\r\nBad Name: x\r\n\r\n", 400},
      {"two lengths", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
      {"length and chunked",
       "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
      {"unknown coding", "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip\r\n\r\n", 501},
      {"bad chunk", "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
      {"expectation", "POST / HTTP/1.1\r\nHost: h\r\nExpect: 200-ok\r\nContent-Length: 1\r\n\r\na", 417},
      {"header too large", "GET / HTTP/1.1\r\nHost: h\r\nX: " + std::string(5000, 'a') + "\r\n\r\n", 431},
      {"length too large", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 65\r\n\r\n", 413},
      {"chunks too large",
       "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n40\r\n" + std::string(64, 'a') +
           "\r\n1\r\nb\r\n0\r\n\r\n",
       413},
  };
  for (const auto& c : cases) {
    Request r;
    auto result = parse(c.bytes, r);
    EXPECT_EQ(result.kind, Kind::refused) << c.name;
    EXPECT_EQ(result.status, c.status) << c.name;
  }
}

TEST(ParseRequest, IncompleteInputWaitsForMore) {
  // Input that is valid so far but cut short must not be refused, whether it stops before the
  // first byte, inside the request line, before the empty line or, as in the last string, after 2
  // of 4 body bytes.
  for (std::string bytes : {"", "GET / HT", "GET / HTTP/1.1\r\nHost: h\r\n",
                            "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\n\r\nab"}) {
    Request r;
    EXPECT_EQ(parse(bytes, r).kind, Kind::incomplete) << bytes;
  }
  Request r;
  // An expectation of 100-continue does not hold up parsing when the body is already there.
  auto result = parse("POST / HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\nok", r);
  EXPECT_EQ(result.kind, Kind::complete);
  EXPECT_EQ(r.body, "ok");
}

}  // namespace
}  // namespace http
