#include <map>
#include <string>

#include "httpapi/jsonio.h"
#include "httpapi/terminal/routes.h"

namespace httpapi {
namespace {

// Touches nothing else: the service's readiness wait only needs an answer.
void health(Server&, const http::Request&, http::Response& response) {
  writeJSON(response, 200, std::map<std::string, std::string>{{"status", "ok"}});
}

}  // namespace

void bindHealthRoutes(Server&, RouteTable& routes) { routes.publicRoute("/healthz", {{"GET", health}}); }

}  // namespace httpapi
