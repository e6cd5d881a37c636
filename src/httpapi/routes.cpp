#include "httpapi/routes.h"

#include <memory>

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

void RouteTable::add(std::string pattern, Methods methods, bool guarded, bool items) {
  auto table = std::make_shared<const MethodTable>(methods);
  std::string prefix = items ? pattern : std::string();
  Guard guard = guarded ? guard_ : nullptr;
  // The same guard on the head, before the body is read; a method without an endpoint needs no body.
  auto admit = [&server = server_, guard, table](const http::Request& head) {
    http::Admission admission;
    const MethodEndpoint* found = table->find(head.method);
    admission.bodyLimit = found != nullptr ? found->bodyLimit : 0;
    if (guard != nullptr) {
      http::Response refused;
      if (!guard(server, head, refused)) {
        admission.answer = std::move(refused);
        return admission;
      }
      admission.guardPassed = true;
    }
    return admission;
  };
  router_.handle(std::move(pattern), [&server = server_, guard, table,
                                      prefix = std::move(prefix)](const http::Request& request, http::Response& response) {
    if (guard != nullptr && !guard(server, request, response)) return;
    if (!prefix.empty() && !itemKey(request, prefix)) return notFound(response);
    const MethodEndpoint* found = table->find(request.method);
    if (found == nullptr) return methodNotAllowed(response, table->allow);
    found->endpoint(server, request, response);
  }, std::move(admit));
}

void RouteTable::publicRoute(std::string pattern, Methods methods) { add(std::move(pattern), methods, false, false); }

void RouteTable::guardedRoute(std::string pattern, Methods methods) { add(std::move(pattern), methods, true, false); }

void RouteTable::publicItemRoute(std::string prefix, Methods methods) { add(std::move(prefix), methods, false, true); }

void RouteTable::guardedItemRoute(std::string prefix, Methods methods) { add(std::move(prefix), methods, true, true); }

void RouteTable::publicHandler(std::string pattern, http::Handler handler) {
  // These serve files and 404s: a body is never read.
  router_.handle(std::move(pattern), std::move(handler), [](const http::Request&) { return http::Admission{}; });
}

std::optional<std::string> itemKey(const http::Request& request, std::string_view prefix) {
  // The router matched the decoded path; the prefix itself holds nothing that decoding changes.
  std::string_view raw = request.rawPath;
  if (!raw.starts_with(prefix)) return std::nullopt;
  raw.remove_prefix(prefix.size());
  if (raw.find('/') != std::string_view::npos) return std::nullopt;
  auto decoded = http::percentDecode(raw);
  if (!decoded) return std::nullopt;
  if (util::trimSpace(*decoded).empty()) return std::nullopt;
  return decoded;
}

void notFound(http::Response& response) { response.plainText(404, "404 page not found"); }

}  // namespace httpapi
