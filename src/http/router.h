#pragma once
// The path multiplexer: exact patterns ("/healthz") and subtree patterns ending in "/" ("/api/products/"),
// the longest match wins; a subtree pattern's path without its slash is redirected (301) to it; no match
// answers 404 "404 page not found" as plain text.
#include <string>
#include <vector>

#include "http/message.h"

namespace http {

class Router {
public:
  void handle(std::string pattern, Handler handler);
  void serve(const Request& request, Response& response) const;
  Handler asHandler() const;

private:
  struct Route {
    std::string pattern;
    Handler handler;
  };
  std::vector<Route> routes_;  // longest pattern first
};

}  // namespace http
