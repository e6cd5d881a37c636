#pragma once
// The route table. Each endpoint family binds its own routes in its own file: a pattern, whether it is
// public or behind the administrative guard, and an endpoint for each method it answers. The table
// answers the other methods itself (405, "Allow" and "metodo nao permitido"), after the guard, so an
// endpoint never checks its method.
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/message.h"
#include "http/router.h"
#include "httpapi/server.h"

namespace httpapi {

// An endpoint: a plain function of the shared server and the request.
using Endpoint = void (*)(Server& server, const http::Request& request, http::Response& response);

// What an endpoint reads of a body unless it says otherwise: the JSON limit.
inline constexpr size_t defaultBodyLimit = 1 << 20;

struct MethodEndpoint {
  std::string_view method;  // "GET", ...; HEAD is answered only where declared; anyMethod for all
  Endpoint endpoint;
  // At least the most the endpoint itself accepts: the server reads one byte past it at most, so the
  // endpoint still answers a longer body with its own message.
  size_t bodyLimit = defaultBodyLimit;
};
inline constexpr std::string_view anyMethod = "*";
using Methods = std::initializer_list<MethodEndpoint>;

class RouteTable {
public:
  // The guard lets a request through (true) or writes the refusal (false).
  using Guard = bool (*)(Server& server, const http::Request& request, http::Response& response);

  RouteTable(Server& server, Guard guard) : server_(server), guard_(guard) {}

  void publicRoute(std::string pattern, Methods methods);
  void guardedRoute(std::string pattern, Methods methods);
  // A subtree pattern ("/api/products/") whose rest of the path is an item's key: a request without a
  // usable key (see itemKey) answers 404 before its method is looked at.
  void publicItemRoute(std::string prefix, Methods methods);
  void guardedItemRoute(std::string prefix, Methods methods);
  // An action on the items of a guarded item route: prefix + key + "/" + action
  // ("/api/import/profiles/<id>/execute"). A rest naming an action that is not declared answers 404.
  void guardedItemActionRoute(std::string prefix, std::string action, Methods methods);
  // A route whose handler is not an endpoint of the API (the panel files).
  void publicHandler(std::string pattern, http::Handler handler);

  http::Router& router() { return router_; }
  // Judges a request's head before its body is read: a guarded route without valid credentials is
  // answered at once, otherwise the body may be as long as the method's endpoint takes.
  http::Admit admission() const { return router_.asAdmit(); }

private:
  struct Route;
  // The route of pattern, made and handed to the router on first use.
  Route& route(const std::string& pattern, bool guarded, bool items);
  void add(const std::string& pattern, Methods methods, bool guarded, bool items);

  Server& server_;
  Guard guard_;
  http::Router router_;
  std::map<std::string, std::shared_ptr<Route>, std::less<>> routes_;
};

// The key of a per-item request (prefix + key, or prefix + key + "/" + action): the rest of the path up
// to its first literal "/", percent-decoded. It is taken from the path as sent, so a key may hold a "/"
// sent as "%2F" (a barcode such as "12/3"). nullopt when nothing but white space is left.
std::optional<std::string> itemKey(const http::Request& request, std::string_view prefix);
// An import asked for its dry run (the query parameter dry_run is "1" or "true"): it answers what it
// would change and writes nothing.
bool dryRunRequested(const http::Request& request);
// 404 "404 page not found" as plain text, as for a path no route serves.
void notFound(http::Response& response);

}  // namespace httpapi
