/*
 * Turns Response objects into response heads with writeResponseHead and searches the text for the
 * lines that must or must not appear. The write helper collects the head and the body that would
 * follow it, so a test can see when a body is suppressed. The framing argument carries what the
 * request decides: HEAD, protocol version and persistence. Framing headers set by a handler give
 * way to those values.
 */
#include "http/response_head.h"

#include <gtest/gtest.h>

#include <regex>

namespace http {
namespace {

struct Written {
  std::string head;
  std::string body;
};

// The head is filled through the last argument while the body to send is the return value; it
// becomes a string of its own here, so the result can outlive the response.
Written write(const Response& response, ResponseFraming framing = {}) {
  Written w;
  w.body = std::string(writeResponseHead(response, framing, w.head));
  return w;
}

bool hasLine(const std::string& head, const std::string& line) {
  // The CRLF on both sides makes this match a whole line, never part of a longer value. The status
  // line cannot match, since no CRLF comes before it.
  return head.find("\r\n" + line + "\r\n") != std::string::npos;
}

TEST(ResponseHead, StatusLineLengthDateAndType) {
  Response r;
  r.body = "hello";
  r.setHeader("Content-Length", "99");  // the server's count wins
  auto w = write(r);
  EXPECT_TRUE(w.head.starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_TRUE(w.head.ends_with("\r\n\r\n"));
  EXPECT_TRUE(hasLine(w.head, "Content-Length: 5"));
  EXPECT_EQ(w.head.find("99"), std::string::npos);
  EXPECT_TRUE(hasLine(w.head, "Content-Type: text/plain; charset=utf-8"));
  EXPECT_TRUE(std::regex_search(w.head, std::regex(R"(\r\nDate: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d GMT\r\n)")));
  EXPECT_EQ(w.body, "hello");

  Response binary;
  // The length 2 is given explicitly because the leading zero byte would otherwise end the string
  // at once.
  binary.sharedBody = std::make_shared<const std::string>(std::string("\x00\x01", 2));
  binary.setHeader("Date", "fixed");
  auto b = write(binary);
  EXPECT_TRUE(hasLine(b.head, "Content-Type: application/octet-stream"));
  EXPECT_TRUE(hasLine(b.head, "Content-Length: 2"));
  EXPECT_TRUE(hasLine(b.head, "Date: fixed"));
  EXPECT_EQ(b.body.size(), 2u);

  Response empty;
  // A status without a known reason phrase gets its number spelled out in the phrase's place.
  empty.status = 599;
  auto e = write(empty);
  EXPECT_TRUE(e.head.starts_with("HTTP/1.1 599 status code 599\r\n"));
  EXPECT_TRUE(hasLine(e.head, "Content-Length: 0"));
  EXPECT_EQ(e.head.find("Content-Type"), std::string::npos);
}

TEST(ResponseHead, HeadAnswersCarryTheLengthWithoutBody) {
  Response filled;
  filled.body = "0123456789";
  auto w = write(filled, {.headRequest = true});
  EXPECT_TRUE(hasLine(w.head, "Content-Length: 10"));
  EXPECT_TRUE(w.body.empty());

  Response announced;
  // With no body to count, the handler's own length is kept for a HEAD answer, so it can announce
  // a size without producing the content.
  announced.setHeader("Content-Length", "1966080");
  auto a = write(announced, {.headRequest = true});
  EXPECT_TRUE(hasLine(a.head, "Content-Length: 1966080"));

  Response bogus;
  // A length that is not a plain number is discarded and 0 written, so the line smuggled in after
  // the CRLF never reaches the head.
  bogus.setHeader("Content-Length", "12\r\nX-Evil: 1");
  auto g = write(bogus, {.headRequest = true});
  EXPECT_TRUE(hasLine(g.head, "Content-Length: 0"));
  EXPECT_EQ(g.head.find("X-Evil"), std::string::npos);
}

TEST(ResponseHead, NoBodyStatuses) {
  Response noContent;
  noContent.status = 204;
  noContent.body = "dropped";
  auto w = write(noContent);
  EXPECT_TRUE(w.head.starts_with("HTTP/1.1 204 No Content\r\n"));
  // A 204 answer carries no length at all, not even 0.
  EXPECT_EQ(w.head.find("Content-Length"), std::string::npos);
  EXPECT_TRUE(w.body.empty());

  Response notModified;
  notModified.status = 304;
  notModified.body = "dropped";
  EXPECT_TRUE(write(notModified).body.empty());
}

TEST(ResponseHead, HandlersCannotSplitTheResponse) {
  Response r;
  r.headers.add("X-Name", "a\r\nSet-Cookie: evil=1");
  r.headers.add("Bad Name", "x");
  r.headers.add("Transfer-Encoding", "chunked");
  r.headers.add("Connection", "keep-alive");
  auto w = write(r, {.keepAlive = false});
  // CR and LF each turn into a space, hence the two spaces: the text stays inside the value of
  // X-Name.
  EXPECT_TRUE(hasLine(w.head, "X-Name: a  Set-Cookie: evil=1"));
  EXPECT_EQ(w.head.find("Bad Name"), std::string::npos);
  EXPECT_EQ(w.head.find("Transfer-Encoding"), std::string::npos);
  EXPECT_EQ(w.head.find("keep-alive"), std::string::npos);
  // The handler asked for keep-alive, but the framing says otherwise and decides.
  EXPECT_TRUE(hasLine(w.head, "Connection: close"));
}

TEST(ResponseHead, ConnectionHeaderFollowsTheProtocolVersion) {
  Response r;
  // HTTP/1.0 closes by default, so staying open has to be said aloud; for HTTP/1.1 it is closing
  // that needs the header.
  auto old = write(r, {.http10 = true, .keepAlive = true});
  EXPECT_TRUE(old.head.starts_with("HTTP/1.0 200 OK\r\n"));
  EXPECT_TRUE(hasLine(old.head, "Connection: keep-alive"));
  EXPECT_EQ(write(r, {.http10 = true, .keepAlive = false}).head.find("Connection"), std::string::npos);
  EXPECT_EQ(write(r).head.find("Connection"), std::string::npos);

  Response closing;
  closing.setHeader("Connection", "Close");
  // The value is compared without regard to case.
  EXPECT_TRUE(asksToClose(closing));
  EXPECT_FALSE(asksToClose(r));
}

}  // namespace
}  // namespace http
