#pragma once
// The route table. Each endpoint family binds its own routes in its own file, marking each one public or
// guarded; New calls the binders in one list.
#include <optional>
#include <string>
#include <string_view>

#include "http/message.h"
#include "http/router.h"
#include "httpapi/server.h"

namespace httpapi {

// An endpoint: a plain function of the shared server and the request.
using Endpoint = void (*)(Server& server, const http::Request& request, http::Response& response);

class RouteTable {
public:
  explicit RouteTable(Server& server) : server_(server) {}

  void publicRoute(std::string pattern, Endpoint endpoint);
  // Behind the administrative guard.
  void guardedRoute(std::string pattern, Endpoint endpoint);
  // A route whose handler is not an endpoint of the API (the panel files).
  void publicHandler(std::string pattern, http::Handler handler);

  http::Router& router() { return router_; }

private:
  Server& server_;
  http::Router router_;
};

// The key of a per-item route ("/api/products/" + barcode): the rest of the decoded path, trimmed.
// nullopt when nothing is left or it holds a "/"; the caller then answers notFound.
std::optional<std::string_view> itemKey(std::string_view path, std::string_view prefix);
// 404 "404 page not found" as plain text, as for a path no route serves.
void notFound(http::Response& response);

void bindHealthRoutes(Server& server, RouteTable& routes);
void bindPriceRoutes(Server& server, RouteTable& routes);
void bindAuthRoutes(Server& server, RouteTable& routes);
void bindDashboardRoutes(Server& server, RouteTable& routes);
void bindProductRoutes(Server& server, RouteTable& routes);
void bindReaderConfigRoutes(Server& server, RouteTable& routes);
void bindTerminalRoutes(Server& server, RouteTable& routes);
void bindTutorialRoutes(Server& server, RouteTable& routes);
void bindFirmwareRoutes(Server& server, RouteTable& routes);
void bindFileImportRoutes(Server& server, RouteTable& routes);
void bindBulkImportRoutes(Server& server, RouteTable& routes);
void bindPanelRoutes(Server& server, RouteTable& routes);

}  // namespace httpapi
