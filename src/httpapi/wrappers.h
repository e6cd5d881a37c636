#pragma once
// The wrappers every request passes, in this order: security headers, terminal tracking, the route.
#include "http/message.h"
#include "httpapi/server.h"

namespace httpapi {

void setSecurityHeaders(http::Response& response);
http::Handler securityHeaders(http::Handler next);
// Records the calling terminal for "/healthz" and everything under "/api/v1/", whatever the method,
// before the route runs.
http::Handler trackTerminals(Server& server, http::Handler next);

}  // namespace httpapi
