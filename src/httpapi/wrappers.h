#pragma once
// The wrappers every request passes, in this order: security headers, the refusal of other sites' pages,
// terminal tracking, the route.
#include "http/message.h"
#include "httpapi/server.h"

namespace httpapi {

void setSecurityHeaders(http::Response& response);
http::Handler securityHeaders(http::Handler next);
// No web page drives the server from a browser on a computer that reaches it: outside the terminal API
// and the ERP callback (which a browser reaches from Bling's page), a request that changes something is
// refused when its Origin is not this server's own or the browser says it comes from another site. On a
// loopback listen address, where the administrative guard is off, a request must also name this
// computer in its Host: a page on another name that resolves to 127.0.0.1 (DNS rebinding) is refused.
// Writes the refusal (403) and returns false; true lets the request through. Judged from the head.
bool admitFromPage(const Config& config, const http::Request& request, http::Response& response);
http::Handler refuseOtherSites(const Config& config, http::Handler next);
// Records the calling terminal for "/healthz" and everything under "/api/v1/", whatever the method,
// before the route runs.
http::Handler trackTerminals(Server& server, http::Handler next);

}  // namespace httpapi
