#pragma once
// The path multiplexer: exact patterns ("/healthz") and subtree patterns ending in "/" ("/api/products/"),
// the longest match wins; a subtree pattern's path without its slash is redirected (301) to it; no match
// answers 404 "404 page not found" as plain text. A path that is not clean ("/a//b", "/a/../b") is
// redirected (301) to its clean form first.
#include <string>
#include <vector>

#include "http/message.h"

namespace http {

class Router {
public:
  // Throws std::invalid_argument for a pattern not starting with "/" or registered twice: a mistake in
  // the route table, found when the table is built at start-up.
  void handle(std::string pattern, Handler handler);
  void serve(const Request& request, Response& response) const;
  // A handler holding a copy of the table as it is now.
  Handler asHandler() const;

private:
  struct Route {
    std::string pattern;
    Handler handler;
  };
  std::vector<Route> routes_;  // longest pattern first
};

}  // namespace http
