#pragma once
// The wrappers every request passes, in this order: security headers, terminal tracking, the route.
#include "http/message.h"
#include "httpapi/server.h"

namespace httpapi {

http::Handler securityHeaders(http::Handler next);
// Records the calling terminal for "/healthz" and everything under "/api/v1/", whatever the method,
// before the route runs.
http::Handler trackTerminals(Server& server, http::Handler next);

// Records the terminal a request comes from, when it comes from one. Its failures are logged and never
// change the answer.
void recordTerminal(Server& server, const http::Request& request);

}  // namespace httpapi
