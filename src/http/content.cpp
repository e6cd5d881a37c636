/*
 * Answers a request for one in-memory byte string, choosing between the whole content, one or
 * several byte ranges, and the answers 304, 412 and 416. serveContent is the entry: it first
 * weighs the conditional headers, then the Range header, and only then fills the body. Each check
 * function turns one header into a Cond, whose value none lets the next header decide. parseRange
 * yields ranges already clamped to the content, which contentRange and multipartBody rely on.
 */
#include "http/content.h"

#include <fmt/format.h>

#include <charconv>

#include "http/http_date.h"
#include "util/random.h"

namespace http {

const util::Error ErrInvalidRange = util::Error::sentinel("invalid range");
// Kept apart from ErrInvalidRange because writeRangeNotSatisfiable reports the content's size for
// this one only.
const util::Error ErrNoOverlap = util::Error::sentinel("invalid range: failed to overlap");

namespace {

// The outcome of one precondition header: absent, or whether it holds.
enum class Cond { none, holds, fails };

std::string_view trimOWS(std::string_view s) {
  auto ows = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && ows(s.front())) s.remove_prefix(1);
  while (!s.empty() && ows(s.back())) s.remove_suffix(1);
  return s;
}

// Takes decimal digits only: from_chars accepts no plus sign, and no minus for an unsigned type.
// The end check refuses trailing text such as "12x", and a number too large for 64 bits fails
// through ec.
bool parseCount(std::string_view s, uint64_t& out) {
  if (s.empty()) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// The first entity tag of s ("xyzzy" or W/"xyzzy") and what follows it; empty when s does not start
// with one.
std::string_view scanETag(std::string_view s, std::string_view& rest) {
  s = trimOWS(s);
  // The prefix is skipped for the scan but stays in the returned tag, as do the quotes, so that
  // the match functions can tell weak tags from strong ones.
  size_t start = s.substr(0, 2) == "W/" ? 2 : 0;
  // The subtraction cannot wrap: start is 2 only when s holds at least "W/". Two more characters
  // are the least a tag needs, its two quotes.
  if (s.size() - start < 2 || s[start] != '"') return {};
  for (size_t i = start + 1; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c == '"') {
      rest = s.substr(i + 1);
      return s.substr(0, i + 1);
    }
    // Spaces, control characters and DEL end the scan without a tag; bytes from 0x80 up are
    // accepted.
    if (!(c == 0x21 || (c >= 0x23 && c <= 0x7E) || c >= 0x80)) return {};
  }
  return {};
}

// A weak tag starts with W, not a quote, so W/"a" does not match even itself here.
bool etagStrongMatch(std::string_view a, std::string_view b) { return a == b && !a.empty() && a[0] == '"'; }

// Ignores the weak marker on either side: W/"a" matches "a".
bool etagWeakMatch(std::string_view a, std::string_view b) {
  auto opaque = [](std::string_view t) { return t.substr(0, 2) == "W/" ? t.substr(2) : t; };
  return opaque(a) == opaque(b);
}

// Walks a list of entity tags ("*" or tags separated by commas); match decides for each tag.
template <class Match>
Cond scanTagList(std::string_view list, Cond onStar, Cond onMatch, Cond otherwise, Match match) {
  // Only an absent or empty header counts as no condition. One holding just spaces or commas gets
  // past this and ends as otherwise.
  if (list.empty()) return Cond::none;
  std::string_view buf = list;
  for (;;) {
    buf = trimOWS(buf);
    if (buf.empty()) break;
    if (buf[0] == ',') {
      buf.remove_prefix(1);
      continue;
    }
    if (buf[0] == '*') return onStar;
    std::string_view rest;
    std::string_view tag = scanETag(buf, rest);
    // A malformed tag ends the walk. The tags before it have already been tried without a match,
    // so the answer is otherwise.
    if (tag.empty()) break;
    if (match(tag)) return onMatch;
    buf = rest;
  }
  return otherwise;
}

bool isGetOrHead(const Request& r) { return r.method == "GET" || r.method == "HEAD"; }

bool unknownTime(util::Time t) { return t.isZero() || (t.unixSeconds == 0 && t.nanos == 0); }

// A star holds whatever etag is, while a list of tags fails when the response has no ETag.
Cond checkIfMatch(const Request& r, std::string_view etag) {
  return scanTagList(r.header("If-Match"), Cond::holds, Cond::holds, Cond::fails,
                     [&](std::string_view tag) { return etagStrongMatch(tag, etag); });
}

// The outcomes are the reverse of If-Match: a matching tag means that the client already has this
// content, so the condition fails. Without an ETag on the response no listed tag can match, and
// the condition holds.
Cond checkIfNoneMatch(const Request& r, std::string_view etag) {
  return scanTagList(r.header("If-None-Match"), Cond::fails, Cond::fails, Cond::holds,
                     [&](std::string_view tag) { return etagWeakMatch(tag, etag); });
}

// Dates in headers have whole seconds, so the modification time is compared truncated to the second.
Cond checkIfUnmodifiedSince(const Request& r, util::Time modtime) {
  std::string_view value = r.header("If-Unmodified-Since");
  util::Time t;
  // A date that cannot be read is treated as if the header were absent.
  if (value.empty() || unknownTime(modtime) || !parseHTTPDate(value, t)) return Cond::none;
  return modtime.unixSeconds <= t.unixSeconds ? Cond::holds : Cond::fails;
}

Cond checkIfModifiedSince(const Request& r, util::Time modtime) {
  if (!isGetOrHead(r)) return Cond::none;
  std::string_view value = r.header("If-Modified-Since");
  util::Time t;
  if (value.empty() || unknownTime(modtime) || !parseHTTPDate(value, t)) return Cond::none;
  // Fails means "not modified since", which serveContent turns into a 304. Equal seconds count as
  // unmodified.
  return modtime.unixSeconds <= t.unixSeconds ? Cond::fails : Cond::holds;
}

Cond checkIfRange(const Request& r, util::Time modtime, std::string_view etag) {
  if (!isGetOrHead(r)) return Cond::none;
  std::string_view value = r.header("If-Range");
  if (value.empty()) return Cond::none;
  std::string_view rest;
  // The value may be a tag or a date; whatever does not scan as a tag is tried as a date below.
  if (std::string_view tag = scanETag(value, rest); !tag.empty()) {
    return etagStrongMatch(tag, etag) ? Cond::holds : Cond::fails;
  }
  util::Time t;
  // Unlike the other date checks, an unknown or unreadable time fails here instead of giving none,
  // so the client gets the whole content rather than a piece that may not fit its copy.
  if (unknownTime(modtime) || !parseHTTPDate(value, t)) return Cond::fails;
  // The date has to be the same second; a later one is not enough.
  return t.unixSeconds == modtime.unixSeconds ? Cond::holds : Cond::fails;
}

void writeNotModified(Response& response) {
  // The representation's own headers do not belong in a 304; Last-Modified stays unless an ETag says more.
  response.headers.remove("Content-Type");
  response.headers.remove("Content-Length");
  response.headers.remove("Content-Encoding");
  if (response.headers.has("ETag")) response.headers.remove("Last-Modified");
  response.status = 304;
  response.body.clear();
  response.sharedBody.reset();
}

void writePreconditionFailed(Response& response) {
  response.status = 412;
  response.body.clear();
  response.sharedBody.reset();
}

void writeRangeNotSatisfiable(Response& response, const util::Error& error, uint64_t size) {
  // An error answer must not pass for the content: drop the content's caching headers.
  for (auto name : {"Cache-Control", "Content-Encoding", "ETag", "Last-Modified"}) response.headers.remove(name);
  if (error.is(ErrNoOverlap)) response.setHeader("Content-Range", fmt::format("bytes */{}", size));
  response.plainText(416, error.text());
}

// The last position is inclusive: start 0 and length 100 of 1000 give "bytes 0-99/1000". Needs a
// length of at least 1, which parseRange guarantees.
std::string contentRange(const ByteRange& r, uint64_t size) {
  return fmt::format("bytes {}-{}/{}", r.start, r.start + r.length - 1, size);
}

// The multipart/byteranges body; empty when no boundary could be drawn.
std::string multipartBody(const std::vector<ByteRange>& ranges, std::string_view content,
                          std::string_view contentType, std::string& boundary) {
  auto random = util::randomHex(30);
  if (!random) return {};
  boundary = *random;
  std::string body;
  for (size_t i = 0; i < ranges.size(); ++i) {
    // The line break before a boundary belongs to the delimiter, not to the preceding part's
    // bytes, so the first part goes without one.
    body += fmt::format("{}--{}\r\nContent-Range: {}\r\nContent-Type: {}\r\n\r\n", i == 0 ? "" : "\r\n", boundary,
                        contentRange(ranges[i], content.size()), contentType);
    body.append(content.substr(ranges[i].start, ranges[i].length));
  }
  body += fmt::format("\r\n--{}--\r\n", boundary);
  return body;
}

}  // namespace

util::Result<std::vector<ByteRange>> parseRange(std::string_view header, uint64_t size) {
  std::vector<ByteRange> ranges;
  if (header.empty()) return ranges;
  constexpr std::string_view unit = "bytes=";
  // The unit is compared exactly, in lower case and with no space before the equals sign.
  if (header.substr(0, unit.size()) != unit) return ErrInvalidRange;
  bool dropped = false;
  std::string_view rangeList = header.substr(unit.size());
  while (true) {
    auto comma = rangeList.find(',');
    std::string_view one = trimOWS(rangeList.substr(0, comma));
    // Empty list elements are skipped, so "bytes=" alone yields no ranges and no error.
    if (!one.empty()) {
      auto dash = one.find('-');
      if (dash == std::string_view::npos) return ErrInvalidRange;
      std::string_view first = trimOWS(one.substr(0, dash));
      std::string_view last = trimOWS(one.substr(dash + 1));
      uint64_t a = 0, b = 0;
      if (first.empty()) {
        // A suffix: the last b bytes. Asking for none of them overlaps nothing.
        if (!parseCount(last, b)) return ErrInvalidRange;
        if (b == 0 || size == 0) {
          dropped = true;
        } else {
          // A suffix longer than the content means all of it: "-500" of 200 bytes becomes start 0,
          // length 200.
          b = std::min(b, size);
          ranges.push_back({size - b, b});
        }
      } else {
        if (!parseCount(first, a)) return ErrInvalidRange;
        // Checked before the last position is read, so with 500 bytes "900-x" is dropped rather
        // than reported as invalid.
        if (a >= size) {
          dropped = true;
        } else if (last.empty()) {
          ranges.push_back({a, size - a});
        } else {
          if (!parseCount(last, b) || a > b) return ErrInvalidRange;
          // Positions are inclusive: "0-999" of 100 bytes clamps b to 99 and gives length 100.
          // Since a is below size, size - 1 cannot wrap and b stays at or above a.
          b = std::min(b, size - 1);
          ranges.push_back({a, b - a + 1});
        }
      }
    }
    if (comma == std::string_view::npos) break;
    rangeList.remove_prefix(comma + 1);
  }
  if (dropped && ranges.empty()) return ErrNoOverlap;
  return ranges;
}

void serveContent(const Request& request, Response& response, util::Time modtime,
                  std::shared_ptr<const std::string> content) {
  if (!unknownTime(modtime)) response.setHeader("Last-Modified", formatHTTPDate(modtime));
  // A copy, so that later header changes cannot invalidate it.
  std::string etag(response.headers.get("ETag"));

  Cond cond = checkIfMatch(request, etag);
  // The date is consulted only when there is no If-Match, since a tag identifies the content more
  // precisely.
  if (cond == Cond::none) cond = checkIfUnmodifiedSince(request, modtime);
  if (cond == Cond::fails) return writePreconditionFailed(response);
  switch (checkIfNoneMatch(request, etag)) {
    case Cond::fails:
      // A 304 makes sense only for a read; for other methods a matching tag refuses the request.
      return isGetOrHead(request) ? writeNotModified(response) : writePreconditionFailed(response);
    case Cond::none:
      if (checkIfModifiedSince(request, modtime) == Cond::fails) return writeNotModified(response);
      break;
    case Cond::holds:
      break;
  }
  std::string_view rangeHeader = request.header("Range");
  // A failed If-Range is no error: the Range header is ignored and the whole content sent.
  if (!rangeHeader.empty() && checkIfRange(request, modtime, etag) == Cond::fails) rangeHeader = {};

  // Has to be settled before multipartBody copies the type into each part.
  if (!response.headers.has("Content-Type")) response.setHeader("Content-Type", "application/octet-stream");
  const std::string& bytes = *content;
  uint64_t size = bytes.size();
  auto ranges = parseRange(rangeHeader, size);
  if (!ranges) return writeRangeNotSatisfiable(response, ranges.error(), size);

  uint64_t requested = 0;
  // Overlapping ranges add up: "0-,0-" asks for twice the content.
  for (const auto& r : *ranges) requested += r.length;
  // More bytes asked for than the content has: an attack or a confused client; send it whole.
  if (requested > size) ranges->clear();

  response.status = 200;
  response.body.clear();
  response.sharedBody.reset();
  if (ranges->size() == 1) {
    const ByteRange& r = ranges->front();
    response.status = 206;
    response.setHeader("Content-Range", contentRange(r, size));
    response.body = bytes.substr(r.start, r.length);
  } else if (ranges->size() > 1) {
    std::string boundary;
    std::string body = multipartBody(*ranges, bytes, response.headers.get("Content-Type"), boundary);
    // An empty body means that no boundary could be drawn; the status then stays 200 and the whole
    // content is sent.
    if (!body.empty()) {
      response.status = 206;
      // Replaces the content's own type only now, after the parts have recorded it.
      response.setHeader("Content-Type", "multipart/byteranges; boundary=" + boundary);
      response.body = std::move(body);
    }
  }
  // From here on content is empty; the length below uses the size taken earlier.
  if (response.status == 200) response.sharedBody = std::move(content);
  uint64_t length = response.sharedBody ? size : response.body.size();
  response.setHeader("Accept-Ranges", "bytes");
  response.setHeader("Content-Length", std::to_string(length));
  // Done last, so that a HEAD answer keeps the status and Content-Length that a GET would get.
  if (request.method == "HEAD") {
    response.body.clear();
    response.sharedBody.reset();
  }
}

}  // namespace http
