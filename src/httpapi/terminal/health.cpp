#include <map>
#include <string>

#include "httpapi/jsonio.h"
#include "httpapi/routes.h"

namespace httpapi {
namespace {

// Touches nothing else: the service's readiness wait only needs an answer.
void health(Server&, const http::Request& request, http::Response& response) {
  if (request.method != "GET") {
    methodNotAllowed(response, "GET");
    return;
  }
  writeJSON(response, 200, std::map<std::string, std::string>{{"status", "ok"}});
}

}  // namespace

void bindHealthRoutes(Server&, RouteTable& routes) { routes.publicRoute("/healthz", health); }

}  // namespace httpapi
