#include "httpapi/wrappers.h"

namespace httpapi {

http::Handler securityHeaders(http::Handler next) {
  return [next = std::move(next)](const http::Request& request, http::Response& response) {
    response.setHeader("X-Content-Type-Options", "nosniff");
    response.setHeader("Referrer-Policy", "no-referrer");
    response.setHeader("X-Frame-Options", "DENY");
    next(request, response);
  };
}

bool isTerminalRequest(const http::Request& request) {
  return request.path == "/healthz" || request.path.starts_with("/api/v1/");
}

http::Handler trackTerminals(Server& server, http::Handler next) {
  return [&server, next = std::move(next)](const http::Request& request, http::Response& response) {
    if (isTerminalRequest(request)) recordTerminal(server, request);
    next(request, response);
  };
}

}  // namespace httpapi
