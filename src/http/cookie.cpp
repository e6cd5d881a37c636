/*
 * Reads a named cookie from the request's Cookie headers and writes Set-Cookie headers for the
 * response. Both directions share validCookieValueByte, but reading rejects a value with a
 * forbidden byte while writing leaves the byte out. Quotes that formatCookie adds are stripped
 * again by parseCookieValue.
 */
#include "http/cookie.h"

#include <algorithm>

#include "http/token.h"
#include "util/text.h"

namespace http {
namespace {

// Bytes from 0x80 up fail whether char is signed or not: they are either negative or above 0x7e.
bool validCookieValueByte(char c) {
  return c >= 0x20 && c < 0x7f && c != '"' && c != ';' && c != '\\';
}

// The ASCII white space that header parsing trims.
std::string_view trimASCII(std::string_view s) {
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// A cookie value as received: optionally in double quotes, then only bytes a cookie value may hold.
std::optional<std::string_view> parseCookieValue(std::string_view raw) {
  // The size check keeps a lone quote from counting as both ends; it then fails the byte check.
  if (raw.size() > 1 && raw.front() == '"' && raw.back() == '"') raw = raw.substr(1, raw.size() - 2);
  if (!std::all_of(raw.begin(), raw.end(), validCookieValueByte)) return std::nullopt;
  return raw;
}

}  // namespace

std::optional<std::string> Request::cookie(std::string_view name) const {
  for (const auto& field : headers.fields()) {
    if (!util::equalFoldASCII(field.name, "Cookie")) continue;
    std::string_view line = trimASCII(field.value);
    while (!line.empty()) {
      auto semicolon = line.find(';');
      std::string_view part = trimASCII(line.substr(0, semicolon));
      // Moves on before the part is examined, so each continue below still makes progress.
      line = semicolon == std::string_view::npos ? std::string_view{} : line.substr(semicolon + 1);
      if (part.empty()) continue;
      auto eq = part.find('=');
      std::string_view partName = trimASCII(part.substr(0, eq));
      // Cookie names are compared with their letter case, unlike the header's name.
      if (!isToken(partName) || partName != name) continue;
      // A part without an equals sign has an empty value. If the value is invalid the search goes
      // on, so a later cookie of the same name can still be found.
      if (auto value = parseCookieValue(eq == std::string_view::npos ? std::string_view{} : part.substr(eq + 1))) {
        return std::string(*value);
      }
    }
  }
  return std::nullopt;
}

std::string formatCookie(const Cookie& cookie) {
  if (!isToken(cookie.name)) return {};
  std::string out = cookie.name;
  out += '=';
  std::string value;
  std::copy_if(cookie.value.begin(), cookie.value.end(), std::back_inserter(value), validCookieValueByte);
  // Spaces and commas are allowed but confuse some browsers unless quoted.
  bool quote = value.find_first_of(" ,") != std::string::npos;
  if (quote) out += '"';
  out += value;
  if (quote) out += '"';
  if (!cookie.path.empty()) {
    out += "; Path=";
    // A semicolon would end the attribute and let the rest of the path be read as further
    // attributes.
    std::copy_if(cookie.path.begin(), cookie.path.end(), std::back_inserter(out),
                 [](char c) { return c >= 0x20 && c < 0x7f && c != ';'; });
  }
  if (cookie.maxAge) {
    out += "; Max-Age=";
    // Negative ages are raised to 0: -5 is written as "Max-Age=0".
    out += std::to_string(std::max<std::chrono::seconds::rep>(cookie.maxAge->count(), 0));
  }
  if (cookie.httpOnly) out += "; HttpOnly";
  switch (cookie.sameSite) {
    case SameSite::Default: break;
    case SameSite::Lax: out += "; SameSite=Lax"; break;
    case SameSite::Strict: out += "; SameSite=Strict"; break;
    case SameSite::None: out += "; SameSite=None"; break;
  }
  return out;
}

void setCookie(Response& response, const Cookie& cookie) {
  if (auto text = formatCookie(cookie); !text.empty()) response.headers.add("Set-Cookie", text);
}

}  // namespace http
