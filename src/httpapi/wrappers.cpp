#include "httpapi/wrappers.h"

#include "httpapi/terminal/terminals.h"

namespace httpapi {

void setSecurityHeaders(http::Response& response) {
  response.setHeader("X-Content-Type-Options", "nosniff");
  response.setHeader("Referrer-Policy", "no-referrer");
  response.setHeader("X-Frame-Options", "DENY");
}

http::Handler securityHeaders(http::Handler next) {
  return [next = std::move(next)](const http::Request& request, http::Response& response) {
    setSecurityHeaders(response);
    next(request, response);
  };
}

bool isTerminalRequest(const http::Request& request) {
  return request.path == "/healthz" || request.path.starts_with("/api/v1/");
}

bool onTerminalLane(const http::Request& request) {
  const std::string& m = request.method;
  return isTerminalRequest(request) && (m == "GET" || m == "HEAD" || m == "OPTIONS");
}

bool checksPassword(const http::Request& request) {
  return request.headers.has("Authorization") || request.path == "/api/login" || request.path == "/api/setup" ||
         request.path == "/api/admin/password";
}

http::Handler trackTerminals(Server& server, http::Handler next) {
  return [&server, next = std::move(next)](const http::Request& request, http::Response& response) {
    if (isTerminalRequest(request)) recordTerminal(server, request);
    next(request, response);
  };
}

}  // namespace httpapi
