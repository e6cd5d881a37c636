/*
 * Holds the header list that requests and responses use, and the helpers that fill a response with
 * plain text or a redirect. Headers keeps its fields in order of arrival, allows repeated names
 * and compares names without regard to ASCII letter case. The response helpers clear both body and
 * sharedBody before writing, so that no earlier content remains.
 */
#include "http/message.h"

#include <algorithm>

#include "util/text.h"

namespace http {

// Returns the first field's value as a view into the list, so it must not be kept across a change
// to the headers. An empty result can mean an absent field or an empty value; has tells them
// apart.
std::string_view Headers::get(std::string_view name) const {
  for (const auto& f : fields_) {
    if (util::equalFoldASCII(f.name, name)) return f.value;
  }
  return {};
}

bool Headers::has(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(),
                     [&](const Field& f) { return util::equalFoldASCII(f.name, name); });
}

std::vector<std::string_view> Headers::values(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const auto& f : fields_) {
    if (util::equalFoldASCII(f.name, name)) out.push_back(f.value);
  }
  return out;
}

// Overwrites the first field of that name in place, keeping its position, and erases later
// duplicates. Two Set-Cookie fields would thus become one; add is the way to repeat a name.
void Headers::set(std::string_view name, std::string_view value) {
  auto first = std::find_if(fields_.begin(), fields_.end(),
                            [&](const Field& f) { return util::equalFoldASCII(f.name, name); });
  if (first == fields_.end()) {
    add(name, value);
    return;
  }
  first->value.assign(value);
  fields_.erase(std::remove_if(std::next(first), fields_.end(),
                               [&](const Field& f) { return util::equalFoldASCII(f.name, name); }),
                fields_.end());
}

void Headers::add(std::string_view name, std::string_view value) {
  fields_.push_back(Field{std::string(name), std::string(value)});
}

void Headers::remove(std::string_view name) {
  std::erase_if(fields_, [&](const Field& f) { return util::equalFoldASCII(f.name, name); });
}

void Response::plainText(int code, std::string_view text) {
  // A length set for earlier content would not fit the new text.
  headers.remove("Content-Length");
  headers.set("Content-Type", "text/plain; charset=utf-8");
  // Tells browsers not to guess another type from the text, which might otherwise be shown as
  // HTML.
  headers.set("X-Content-Type-Options", "nosniff");
  status = code;
  sharedBody.reset();
  body.assign(text);
  body.push_back('\n');
}

std::string_view statusText(int code) {
  switch (code) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 415: return "Unsupported Media Type";
    case 416: return "Requested Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // An unknown code gives an empty text, so callers must cope with no reason phrase; redirect
    // would then write a link without words.
    default: return {};
  }
}

void redirect(const Request& request, Response& response, std::string_view location, int code) {
  // Read before anything is changed: a caller that set its own type gets no generated body.
  bool hadType = response.headers.has("Content-Type");
  response.status = code;
  response.headers.set("Location", location);
  response.sharedBody.reset();
  response.body.clear();
  // Only GET and HEAD get the link. The body is built for HEAD as well and is not removed here.
  if (hadType || (request.method != "GET" && request.method != "HEAD")) return;
  response.headers.set("Content-Type", "text/html; charset=utf-8");
  // The link a browser shows if it does not follow the redirect; the location is escaped for HTML.
  response.body = "<a href=\"";
  for (char c : location) {
    // Both kinds of quote are escaped because the location stands inside a quoted attribute, which
    // a bare quote would end. The Location header above gets the text unescaped.
    switch (c) {
      case '<': response.body += "&lt;"; break;
      case '>': response.body += "&gt;"; break;
      case '&': response.body += "&amp;"; break;
      case '\'': response.body += "&#39;"; break;
      case '"': response.body += "&#34;"; break;
      default: response.body += c;
    }
  }
  response.body += "\">";
  // The link's words are the status text, such as "Found" for 302.
  response.body += statusText(code);
  response.body += "</a>.\n\n";
}

}  // namespace http
