/*
 * Checks how http::serveContent answers GET, HEAD and conditional requests over one fixed
 * 1000-byte body, and how HTTP dates are read and written. Most tests are tables run through
 * serve(), which builds a request, presets the response headers a handler would have set and
 * returns the result as a Served. The expected bodies are cut from the same sample content, so a
 * wrong offset shows up as wrong letters. The modification time is shared by all tests and carries
 * a fraction of a second on purpose.
 */
#include "http/content.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "http/http_date.h"

namespace {

// 2024-05-10T12:30:45.5Z: the half second must not defeat date conditions, which have whole seconds.
const util::Time modtime{1715344245, 500000000, 0};
// The same instant as modtime in header form, where the half second has no place.
const std::string modtimeText = "Fri, 10 May 2024 12:30:45 GMT";

// The byte at offset i is the letter i % 26, so a slice shows where it was taken: offset 997 is 38
// * 26 + 9, which gives "j".
std::shared_ptr<const std::string> sampleContent() {
  std::string bytes(1000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
  return std::make_shared<const std::string>(std::move(bytes));
}

// A response carries its bytes either in sharedBody or in body. body() hides the difference and
// prefers the shared one, and header() gives an empty string for a missing field.
struct Served {
  http::Response response;
  std::string body() const { return response.sharedBody ? *response.sharedBody : response.body; }
  std::string header(std::string_view name) const { return std::string(response.headers.get(name)); }
};

// Content-Type and ETag are set on the response before the call, because serveContent takes the
// entity tag from there and keeps a type that is already present. An empty etag leaves the header
// out, so only dates can be compared.
Served serve(std::vector<std::pair<std::string, std::string>> headers, std::string method = "GET",
             std::string etag = "") {
  http::Request request;
  request.method = std::move(method);
  for (auto& [name, value] : headers) request.headers.add(name, value);
  Served served;
  served.response.setHeader("Content-Type", "application/x-sample");
  if (!etag.empty()) served.response.setHeader("ETag", etag);
  http::serveContent(request, served.response, modtime, sampleContent());
  return served;
}

TEST(ServeContent, WholeContentIsSharedNotCopied) {
  auto content = sampleContent();
  http::Request request;
  request.method = "GET";
  http::Response response;
  http::serveContent(request, response, modtime, content);
  EXPECT_EQ(response.status, 200);
  // This compares pointers, not bytes: the response must hold the caller's own string.
  EXPECT_EQ(response.sharedBody, content);
  EXPECT_TRUE(response.body.empty());
  EXPECT_EQ(response.headers.get("Content-Length"), "1000");
  EXPECT_EQ(response.headers.get("Accept-Ranges"), "bytes");
  EXPECT_EQ(response.headers.get("Last-Modified"), modtimeText);
  // No type was set before the call, so this is the fallback.
  EXPECT_EQ(response.headers.get("Content-Type"), "application/octet-stream");
}

// An empty Range value counts as no range. With "bytes=-100" the status and length are those a GET
// would get, 206 and 100, though no byte is sent.
TEST(ServeContent, HeadSendsTheHeadersWithoutTheBody) {
  for (auto range : {"", "bytes=-100"}) {
    auto served = serve({{"Range", range}}, "HEAD");
    EXPECT_EQ(served.response.status, *range ? 206 : 200);
    EXPECT_EQ(served.header("Content-Length"), *range ? "100" : "1000");
    EXPECT_TRUE(served.body().empty());
  }
}

// Ends past the content are cut back: 995-5000 becomes 995-999, 5 bytes, and a suffix of 5000
// covers everything but is still a 206. Blanks and empty list items are ignored. In "1000-,5-6"
// the first range starts past the last byte and is dropped, and the one left is sent plainly, not
// as multipart. "0-99,0-999" asks for 100 + 1000 bytes, more than the 1000 there are.
TEST(ServeContent, SingleRanges) {
  struct Case {
    std::string range;
    int status;
    std::string contentRange;
    size_t start, length;
  };
  const Case cases[] = {
      {"bytes=-100", 206, "bytes 900-999/1000", 900, 100},
      {"bytes=0-0", 206, "bytes 0-0/1000", 0, 1},
      {"bytes=990-", 206, "bytes 990-999/1000", 990, 10},
      {"bytes=995-5000", 206, "bytes 995-999/1000", 995, 5},
      {"bytes=-5000", 206, "bytes 0-999/1000", 0, 1000},
      {"bytes= 10 - 19 ,", 206, "bytes 10-19/1000", 10, 10},
      {"bytes=1000-,5-6", 206, "bytes 5-6/1000", 5, 2},
      // More bytes asked for than exist: the whole content, plainly.
      {"bytes=0-99,0-999", 200, "", 0, 1000},
      {"", 200, "", 0, 1000},
  };
  auto content = sampleContent();
  for (const auto& c : cases) {
    auto served = serve({{"Range", c.range}});
    EXPECT_EQ(served.response.status, c.status) << c.range;
    EXPECT_EQ(served.header("Content-Range"), c.contentRange) << c.range;
    EXPECT_EQ(served.body(), content->substr(c.start, c.length)) << c.range;
    EXPECT_EQ(served.header("Content-Length"), std::to_string(c.length)) << c.range;
    EXPECT_EQ(served.header("Content-Type"), "application/x-sample") << c.range;
  }
}

TEST(ServeContent, UnsatisfiableRanges) {
  struct Case {
    std::string range;
    std::string contentRange;
    std::string body;
  };
  const Case cases[] = {
      {"bytes=1000-", "bytes */1000", "invalid range: failed to overlap\n"},
      {"bytes=-0", "bytes */1000", "invalid range: failed to overlap\n"},
      {"bytes=5-1", "", "invalid range\n"},
      {"bytes=abc", "", "invalid range\n"},
      {"bytes=+1-2", "", "invalid range\n"},
      {"bytes=99999999999999999999-", "", "invalid range\n"},
      {"items=0-1", "", "invalid range\n"},
  };
  for (const auto& c : cases) {
    auto served = serve({{"Range", c.range}});
    EXPECT_EQ(served.response.status, 416) << c.range;
    EXPECT_EQ(served.header("Content-Range"), c.contentRange) << c.range;
    EXPECT_EQ(served.body(), c.body) << c.range;
    // The error text is not the content, so it must not carry the content's date.
    EXPECT_EQ(served.header("Last-Modified"), "") << c.range;
  }
}

// The suffix -3 of 1000 bytes is 997-999, hence "jkl". The boundary is not known beforehand, so it
// is read from Content-Type and used to build the expected body. Each part repeats the original
// type, while the response's own type becomes multipart.
TEST(ServeContent, MultipleRangesAreMultipart) {
  auto served = serve({{"Range", "bytes=0-1, -3"}});
  ASSERT_EQ(served.response.status, 206);
  std::string type = served.header("Content-Type");
  const std::string prefix = "multipart/byteranges; boundary=";
  ASSERT_EQ(type.substr(0, prefix.size()), prefix);
  std::string boundary = type.substr(prefix.size());
  EXPECT_EQ(boundary.size(), 60u);
  std::string expected = "--" + boundary +
                         "\r\nContent-Range: bytes 0-1/1000\r\nContent-Type: application/x-sample\r\n\r\nab"
                         "\r\n--" + boundary +
                         "\r\nContent-Range: bytes 997-999/1000\r\nContent-Type: application/x-sample\r\n\r\n"
                         "jkl\r\n--" + boundary + "--\r\n";
  EXPECT_EQ(served.body(), expected);
  // The length counts the delimiters and part headers, not just the 5 content bytes.
  EXPECT_EQ(served.header("Content-Length"), std::to_string(expected.size()));
}

// Dates are compared in whole seconds: the header's :45 equals modtime's 45.5, so the content
// counts as unmodified, while :44 is older. An unreadable date is ignored. If-Range needs the very
// same date, or a tag to compare with; otherwise the range is dropped and the whole content is
// sent with 200.
TEST(ServeContent, ConditionsOnTheModificationTime) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
  };
  const Case cases[] = {
      {"not modified since", {{"If-Modified-Since", modtimeText}}, 304},
      {"modified since", {{"If-Modified-Since", "Fri, 10 May 2024 12:30:44 GMT"}}, 200},
      {"asctime form", {{"If-Modified-Since", "Fri May 10 12:30:45 2024"}}, 304},
      {"unreadable date", {{"If-Modified-Since", "yesterday"}}, 200},
      {"unmodified since", {{"If-Unmodified-Since", modtimeText}}, 200},
      {"modified after", {{"If-Unmodified-Since", "Fri, 10 May 2024 12:30:44 GMT"}}, 412},
      {"if-range same date", {{"Range", "bytes=0-9"}, {"If-Range", modtimeText}}, 206},
      {"if-range other date", {{"Range", "bytes=0-9"}, {"If-Range", "Fri, 10 May 2024 12:30:44 GMT"}}, 200},
      {"if-range tag without etag", {{"Range", "bytes=0-9"}, {"If-Range", "\"v1\""}}, 200},
  };
  for (const auto& c : cases) {
    auto served = serve(c.headers);
    EXPECT_EQ(served.response.status, c.status) << c.name;
    if (c.status == 304 || c.status == 412) {
      EXPECT_TRUE(served.body().empty()) << c.name;
    }
    // serve() had set a Content-Type, so a 304 has to take it away again. Last-Modified stays
    // because this response has no ETag; the entity tag test below expects the reverse.
    if (c.status == 304) {
      EXPECT_EQ(served.header("Content-Type"), "") << c.name;
      EXPECT_EQ(served.header("Content-Length"), "") << c.name;
      EXPECT_EQ(served.header("Last-Modified"), modtimeText) << c.name;
    }
  }
}

// If-None-Match accepts the weak form W/"v1" as a match for "v1", while If-Match and If-Range need
// a strong tag. A hit on If-None-Match means 304 for GET and HEAD but 412 for POST.
TEST(ServeContent, ConditionsOnTheEntityTag) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string method;
    int status;
  };
  const Case cases[] = {
      {"none match hit", {{"If-None-Match", "\"v0\", \"v1\""}}, "GET", 304},
      {"none match weak hit", {{"If-None-Match", "W/\"v1\""}}, "GET", 304},
      {"none match star", {{"If-None-Match", "*"}}, "HEAD", 304},
      {"none match on other method", {{"If-None-Match", "\"v1\""}}, "POST", 412},
      // A present If-None-Match decides alone; the date is not consulted.
      {"none match miss", {{"If-None-Match", "\"v2\""}, {"If-Modified-Since", modtimeText}}, "GET", 200},
      {"match hit", {{"If-Match", "\"v1\""}}, "GET", 200},
      {"match star", {{"If-Match", "*"}}, "GET", 200},
      {"match miss", {{"If-Match", "\"v2\""}}, "GET", 412},
      {"match weak tag", {{"If-Match", "W/\"v1\""}}, "GET", 412},
      {"if-range strong tag", {{"Range", "bytes=0-9"}, {"If-Range", "\"v1\""}}, "GET", 206},
      {"if-range weak tag", {{"Range", "bytes=0-9"}, {"If-Range", "W/\"v1\""}}, "GET", 200},
  };
  for (const auto& c : cases) {
    // The quotes belong to the tag, so they are part of the ETag value passed here.
    auto served = serve(c.headers, c.method, "\"v1\"");
    EXPECT_EQ(served.response.status, c.status) << c.name;
    if (c.status == 304) {
      EXPECT_EQ(served.header("Last-Modified"), "") << c.name;
    }
  }
}

// Reading accepts the three date forms, but only exactly: another zone name, a day the month
// lacks, hour 24 or a trailing blank is refused. Two-digit years fall in the right century, 24 as
// 2024 and 70 as 1970, and the asctime form pads a one-digit day with a blank.
TEST(HTTPDate, ReadsTheThreeFormsAndWritesTheFirst) {
  EXPECT_EQ(http::formatHTTPDate(modtime), modtimeText);
  EXPECT_EQ(http::formatHTTPDate(util::Time{0, 0, 0}), "Thu, 01 Jan 1970 00:00:00 GMT");
  struct Case {
    std::string text;
    bool ok;
    int64_t unix;
  };
  const Case cases[] = {
      {"Fri, 10 May 2024 12:30:45 GMT", true, 1715344245},
      {"Friday, 10-May-24 12:30:45 GMT", true, 1715344245},
      {"Thursday, 01-Jan-70 00:00:00 GMT", true, 0},
      {"Fri May 10 12:30:45 2024", true, 1715344245},
      {"Wed May  1 00:00:00 2024", true, 1714521600},
      {"Fri, 10 May 2024 12:30:45 UTC", false, 0},
      {"Fri, 31 Feb 2024 12:30:45 GMT", false, 0},
      {"Fri, 10 May 2024 24:00:00 GMT", false, 0},
      {"Fri, 10 May 2024 12:30:45 GMT ", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    util::Time t;
    EXPECT_EQ(http::parseHTTPDate(c.text, t), c.ok) << c.text;
    // The time is looked at only after a successful parse; nothing is expected of it otherwise.
    if (c.ok) {
      EXPECT_EQ(t.unixSeconds, c.unix) << c.text;
    }
  }
}

}  // namespace
