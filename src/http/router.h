#pragma once
// The path multiplexer: exact patterns ("/healthz") and subtree patterns ending in "/" ("/api/products/"),
// the longest match wins; a subtree pattern's path without its slash is redirected (301) to it; no match
// answers 404 "404 page not found" as plain text. A path that is not clean ("/a//b", "/a/../b") is
// redirected (301) to its clean form first.
#include <string>
#include <string_view>
#include <vector>

#include "http/message.h"
#include "http/server.h"

namespace http {

class Router {
public:
  // Throws std::invalid_argument for a pattern not starting with "/" or registered twice: a mistake in
  // the route table, found when the table is built at start-up. A route registered without an admission
  // check takes bodies up to the server's own cap.
  void handle(std::string pattern, Handler handler, Admit admit = {});
  void serve(const Request& request, Response& response) const;
  // Judges a request's head by the route that will serve it (see http::Admit). A request the router
  // answers itself (a redirect, 404) needs none of its body.
  Admission admit(const Request& head) const;
  // A handler and an admission check, each holding a copy of the table as it is now.
  Handler asHandler() const;
  Admit asAdmit() const;

private:
  struct Route {
    std::string pattern;
    Handler handler;
    Admit admit;
  };
  // The route serving path; nullptr when the router answers itself.
  const Route* match(std::string_view path) const;
  // A subtree pattern's path without its slash, and no exact pattern for it.
  bool wantsSlash(std::string_view path) const;

  std::vector<Route> routes_;  // longest pattern first
};

}  // namespace http
