#pragma once
// Cookies the server sets. Reading the request's cookies is Request::cookie.
#include <chrono>
#include <optional>
#include <string>

#include "http/message.h"

namespace http {

enum class SameSite { Default, Lax, Strict, None };

struct Cookie {
  std::string name{};
  std::string value{};
  std::string path{};
  // Absent: a cookie for the browser session. Zero or less: "Max-Age=0", the browser drops it at once.
  std::optional<std::chrono::seconds> maxAge{};
  bool httpOnly = false;
  SameSite sameSite = SameSite::Default;
};

// The Set-Cookie value: "name=value; Path=/; Max-Age=43200; HttpOnly; SameSite=Strict". Bytes a cookie
// cannot carry are dropped from the value and the path; empty when the name is not a valid token.
std::string formatCookie(const Cookie& cookie);
// Adds the Set-Cookie header; a cookie with an invalid name is not sent.
void setCookie(Response& response, const Cookie& cookie);

}  // namespace http
