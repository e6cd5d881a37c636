#include "httpapi/routes.h"

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

#include "httpapi/jsonio.h"
#include "util/text.h"

namespace httpapi {
namespace {

// One route's endpoints by method, and the "Allow" value they make.
struct MethodTable {
  std::vector<MethodEndpoint> endpoints;
  std::string allow;

  explicit MethodTable(Methods methods) : endpoints(methods) {
    for (const auto& m : endpoints) {
      if (!allow.empty()) allow += ", ";
      allow += m.method;
    }
  }

  const MethodEndpoint* find(std::string_view method) const {
    for (const auto& m : endpoints) {
      if (m.method == method || m.method == anyMethod) return &m;
    }
    return nullptr;
  }
};

}  // namespace

// A route's method tables: its own and, on an item route, those of its actions. Complete before serving
// starts, only read afterwards.
struct RouteTable::Route {
  Guard guard = nullptr;
  std::string prefix;  // on an item route: the pattern, followed by the key
  std::optional<MethodTable> own;
  std::map<std::string, MethodTable, std::less<>> actions;

  // The methods serving request's path; nullptr when it names no item or no declared action.
  const MethodTable* methodsFor(const http::Request& request) const {
    if (prefix.empty()) return own ? &*own : nullptr;
    if (!itemKey(request, prefix)) return nullptr;
    std::string_view rest = std::string_view(request.rawPath).substr(prefix.size());
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return own ? &*own : nullptr;
    auto action = actions.find(rest.substr(slash + 1));
    return action == actions.end() ? nullptr : &action->second;
  }
};

RouteTable::Route& RouteTable::route(const std::string& pattern, bool guarded, bool items) {
  Guard guard = guarded ? guard_ : nullptr;
  if (auto found = routes_.find(pattern); found != routes_.end()) {
    // A mistake in the route table itself, found at start-up.
    if (found->second->guard != guard) throw std::invalid_argument("httpapi: " + pattern + " both public and guarded");
    return *found->second;
  }
  auto made = std::make_shared<Route>();
  made->guard = guard;
  made->prefix = items ? pattern : std::string();
  routes_.emplace(pattern, made);
  std::shared_ptr<const Route> served = made;
  // The same guard on the head, before the body is read; a request no endpoint serves needs no body.
  auto admit = [&server = server_, served](const http::Request& head) {
    http::Admission admission;
    const MethodTable* methods = served->methodsFor(head);
    const MethodEndpoint* found = methods != nullptr ? methods->find(head.method) : nullptr;
    admission.bodyLimit = found != nullptr ? found->bodyLimit : 0;
    if (served->guard != nullptr) {
      http::Response refused;
      if (!served->guard(server, head, refused)) {
        admission.answer = std::move(refused);
        return admission;
      }
      admission.guardPassed = true;
    }
    return admission;
  };
  router_.handle(pattern, [&server = server_, served](const http::Request& request, http::Response& response) {
    if (served->guard != nullptr && !served->guard(server, request, response)) return;
    const MethodTable* methods = served->methodsFor(request);
    if (methods == nullptr) return notFound(response);
    const MethodEndpoint* found = methods->find(request.method);
    if (found == nullptr) return methodNotAllowed(response, methods->allow);
    found->endpoint(server, request, response);
  }, std::move(admit));
  return *made;
}

void RouteTable::add(const std::string& pattern, Methods methods, bool guarded, bool items) {
  Route& r = route(pattern, guarded, items);
  if (r.own) throw std::invalid_argument("httpapi: multiple registrations for " + pattern);
  r.own.emplace(methods);
}

void RouteTable::publicRoute(std::string pattern, Methods methods) { add(pattern, methods, false, false); }

void RouteTable::guardedRoute(std::string pattern, Methods methods) { add(pattern, methods, true, false); }

void RouteTable::publicItemRoute(std::string prefix, Methods methods) { add(prefix, methods, false, true); }

void RouteTable::guardedItemRoute(std::string prefix, Methods methods) { add(prefix, methods, true, true); }

void RouteTable::guardedItemActionRoute(std::string prefix, std::string action, Methods methods) {
  Route& r = route(prefix, true, true);
  if (!r.actions.emplace(action, MethodTable(methods)).second) {
    throw std::invalid_argument("httpapi: multiple registrations for " + prefix + "*/" + action);
  }
}

void RouteTable::publicHandler(std::string pattern, http::Handler handler) {
  // These serve files and 404s: a body is never read.
  router_.handle(std::move(pattern), std::move(handler), [](const http::Request&) { return http::Admission{}; });
}

std::optional<std::string> itemKey(const http::Request& request, std::string_view prefix) {
  // The router matched the decoded path; the prefix itself holds nothing that decoding changes.
  std::string_view raw = request.rawPath;
  if (!raw.starts_with(prefix)) return std::nullopt;
  raw.remove_prefix(prefix.size());
  raw = raw.substr(0, raw.find('/'));
  auto decoded = http::percentDecode(raw);
  if (!decoded) return std::nullopt;
  if (util::trimSpace(*decoded).empty()) return std::nullopt;
  return decoded;
}

bool dryRunRequested(const http::Request& request) {
  const auto value = request.queryValue("dry_run");
  return value && (*value == "1" || *value == "true");
}

void notFound(http::Response& response) { response.plainText(404, "404 page not found"); }

}  // namespace httpapi
