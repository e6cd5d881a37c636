/*
 * Picks the route for a request path and runs its handler, or answers with a redirect or 404
 * itself. Routes sit in one vector that handle keeps sorted by pattern length, and lookups scan it
 * in order. serve and admit share match, so with the same table a request is admitted and handled
 * by the same route.
 */
#include "http/router.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>

#include "http/path.h"

namespace http {
namespace {

// Needs a non-empty pattern, since back() on an empty view is undefined; handle refuses empty
// ones.
bool isSubtree(std::string_view pattern) { return pattern.back() == '/'; }

bool matches(std::string_view pattern, std::string_view path) {
  return isSubtree(pattern) ? path.starts_with(pattern) : path == pattern;
}

std::string withQuery(std::string location, const Request& request) {
  if (!request.rawQuery.empty()) {
    location += '?';
    location += request.rawQuery;
  }
  return location;
}

}  // namespace

void Router::handle(std::string pattern, Handler handler, Admit admit) {
  // Both are mistakes in the route table itself, found at start-up.
  if (pattern.empty() || pattern.front() != '/') throw std::invalid_argument("http: invalid pattern " + pattern);
  if (std::any_of(routes_.begin(), routes_.end(), [&](const Route& r) { return r.pattern == pattern; })) {
    throw std::invalid_argument("http: multiple registrations for " + pattern);
  }
  // Inserting before the first shorter pattern keeps the order. Different patterns of equal length
  // cannot match the same path, so their order among themselves does not matter.
  auto at = std::find_if(routes_.begin(), routes_.end(),
                         [&](const Route& r) { return r.pattern.size() < pattern.size(); });
  routes_.insert(at, Route{std::move(pattern), std::move(handler), std::move(admit)});
}

// For "/api", a route "/api/" asks for the slash, but a route "/api" cancels it, wherever the two
// stand in the table.
bool Router::wantsSlash(std::string_view path) const {
  bool exact = false;
  bool withSlash = false;
  for (const auto& route : routes_) {
    exact = exact || route.pattern == path;
    withSlash = withSlash || (route.pattern.size() == path.size() + 1 && isSubtree(route.pattern) &&
                              route.pattern.starts_with(path));
  }
  return withSlash && !exact;
}

const Router::Route* Router::match(std::string_view path) const {
  // Checked before the scan, because a broad pattern such as "/" would otherwise match these paths
  // and no redirect would happen.
  if (!isCleanPath(path) || wantsSlash(path)) return nullptr;
  // Longest patterns come first, so the first match is the best one.
  for (const auto& route : routes_) {
    if (matches(route.pattern, path)) return &route;
  }
  return nullptr;
}

void Router::serve(const Request& request, Response& response) const {
  const std::string& path = request.path;
  if (const Route* route = match(path)) {
    route->handler(request, response);
  } else if (!isCleanPath(path)) {
    redirect(request, response, withQuery(escapePath(cleanPath(path)), request), 301);
  } else if (wantsSlash(path)) {
    // The slash goes before the query: "/api" with query "x=1" becomes "/api/?x=1".
    redirect(request, response, withQuery(escapePath(path) + "/", request), 301);
  } else {
    response.plainText(404, "404 page not found");
  }
}

Admission Router::admit(const Request& head) const {
  const Route* route = match(head.path);
  if (route == nullptr) return Admission{};
  if (route->admit) return route->admit(head);
  // The session only lets an admission lower its limit, so the largest value leaves the server's
  // cap in force.
  return Admission{.bodyLimit = std::numeric_limits<size_t>::max()};
}

Handler Router::asHandler() const {
  // Copies of the returned handler share this one table, which may outlive the Router; routes
  // added later do not reach it.
  auto router = std::make_shared<const Router>(*this);
  return [router](const Request& request, Response& response) { router->serve(request, response); };
}

Admit Router::asAdmit() const {
  auto router = std::make_shared<const Router>(*this);
  return [router](const Request& head) { return router->admit(head); };
}

}  // namespace http
