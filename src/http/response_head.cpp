/*
 * Turns a Response into the bytes sent ahead of its body and chooses which body bytes follow.
 * writeResponseHead starts from an emptied string, copies the handler's fields and then adds the
 * ones the server decides itself. The view it returns points into the response, so the response
 * must stay alive and unchanged until the write is done. Dates are cached per thread and need no
 * lock.
 */
#include "http/response_head.h"

#include <charconv>

#include "http/http_date.h"
#include "http/token.h"
#include "util/time.h"
#include "util/text.h"

namespace http {
namespace {

// The largest uint64_t has 20 digits, so 24 characters suffice and the error of to_chars needs no
// check.
void appendNumber(std::string& out, uint64_t n) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

void appendField(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += ": ";
  size_t start = out.size();
  out += value;
  for (size_t i = start; i < out.size(); ++i) {
    if (out[i] == '\r' || out[i] == '\n' || out[i] == '\0') out[i] = ' ';
  }
  out += "\r\n";
}

// At most 19 digits, so an accepted length fits in 64 bits; "", "-1" and "5, 5" are refused.
bool isDigits(std::string_view s) {
  return !s.empty() && s.size() < 20 && s.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

// The view points into this thread's cached string and may dangle once the same thread asks again
// in a later second, so callers copy it at once, as appendField does.
std::string_view httpDate() {
  // Formatted once a second per thread; every response carries it.
  thread_local int64_t cachedSecond = 0;
  thread_local std::string text;
  auto now = util::now();
  if (now.unixSeconds != cachedSecond || text.empty()) {
    text = formatHTTPDate(now);
    cachedSecond = now.unixSeconds;
  }
  return text;
}

std::string_view sniffContentType(std::string_view body) {
  for (unsigned char c : body.substr(0, 512)) {
    // Tab, line feed, form feed, carriage return and escape (0x1B) still count as text, and so do
    // bytes from 0x80 up, which lets UTF-8 through.
    bool binary = c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
    if (binary) return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

bool asksToClose(const Response& response) {
  for (auto value : response.headers.values("Connection")) {
    if (util::equalFoldASCII(util::trimSpace(value), "close")) return true;
  }
  return false;
}

std::string_view writeResponseHead(const Response& response, const ResponseFraming& framing, std::string& head) {
  const int status = response.status;
  const bool bodyAllowed = status >= 200 && status != 204 && status != 304;
  std::string_view body;
  if (bodyAllowed) body = response.sharedBody ? std::string_view(*response.sharedBody) : std::string_view(response.body);

  head.clear();
  head += framing.http10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  appendNumber(head, static_cast<uint64_t>(status));
  head += ' ';
  if (auto text = statusText(status); !text.empty()) {
    head += text;
  } else {
    head += "status code ";
    appendNumber(head, static_cast<uint64_t>(status));
  }
  head += "\r\n";

  bool hasDate = false;
  bool hasType = false;
  // Held back until the body is known, so a handler's length is not sent beside the computed one.
  std::string_view handlerLength;
  for (const auto& field : response.headers.fields()) {
    std::string_view name = field.name;
    if (!isToken(name)) continue;
    if (util::equalFoldASCII(name, "Content-Length")) {
      handlerLength = util::trimSpace(field.value);
      continue;
    }
    if (util::equalFoldASCII(name, "Transfer-Encoding") || util::equalFoldASCII(name, "Connection")) continue;
    hasDate = hasDate || util::equalFoldASCII(name, "Date");
    hasType = hasType || util::equalFoldASCII(name, "Content-Type");
    appendField(head, name, field.value);
  }
  if (!hasDate) appendField(head, "Date", httpDate());
  if (!hasType && !body.empty()) appendField(head, "Content-Type", sniffContentType(body));

  // A HEAD answer without a body keeps the length the handler announced (the size of the GET's body).
  bool keepHandlerLength = (framing.headRequest && body.empty() && bodyAllowed) || status == 304;
  // A HEAD answer announcing "1234" with no body keeps 1234; one announcing "abc" falls through to
  // 0. A 304 without a usable length, like a 204, gets no length field.
  if (keepHandlerLength && isDigits(handlerLength)) {
    appendField(head, "Content-Length", handlerLength);
  } else if (bodyAllowed) {
    head += "Content-Length: ";
    appendNumber(head, body.size());
    head += "\r\n";
  }
  // Only a departure from the version's default is written: HTTP/1.1 stays open unless told
  // otherwise, HTTP/1.0 closes.
  if (!framing.keepAlive && !framing.http10) head += "Connection: close\r\n";
  if (framing.keepAlive && framing.http10) head += "Connection: keep-alive\r\n";
  head += "\r\n";
  return framing.headRequest ? std::string_view{} : body;
}

}  // namespace http
