#include "httpapi/routes.h"

#include "http/static.h"
#include "httpapi/auth.h"
#include "util/text.h"
#include "web/files.h"

namespace httpapi {

void RouteTable::publicRoute(std::string pattern, Endpoint endpoint) {
  router_.handle(std::move(pattern), [&server = server_, endpoint](const http::Request& request,
                                                                 http::Response& response) {
    endpoint(server, request, response);
  });
}

void RouteTable::guardedRoute(std::string pattern, Endpoint endpoint) {
  router_.handle(std::move(pattern),
                 admin(server_, [&server = server_, endpoint](const http::Request& request, http::Response& response) {
                   endpoint(server, request, response);
                 }));
}

void RouteTable::publicHandler(std::string pattern, http::Handler handler) {
  router_.handle(std::move(pattern), std::move(handler));
}

std::optional<std::string_view> itemKey(std::string_view path, std::string_view prefix) {
  if (!path.starts_with(prefix)) return std::nullopt;
  std::string_view key = util::trimSpace(path.substr(prefix.size()));
  if (key.empty() || key.find('/') != std::string_view::npos) return std::nullopt;
  return key;
}

void notFound(http::Response& response) { response.plainText(404, "404 page not found"); }

void bindPanelRoutes(Server&, RouteTable& routes) {
  routes.publicHandler("/", http::staticFiles(web::embeddedFiles()));
}

}  // namespace httpapi
