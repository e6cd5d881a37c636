// What the terminal set-up walk-through of the panel needs: the server's addresses, its HTTP port and
// whether the walk-through was completed.
#include <string>
#include <vector>

#include "catalog/store.h"
#include "httpapi/jsonio.h"
#include "httpapi/terminal/routes.h"
#include "util/hostport.h"

namespace httpapi {
namespace {

constexpr std::string_view tutorialDoneKey = "tutorial_done";

struct tutorialAnswer {
  std::vector<std::string> addresses;
  bool done = false;
  std::string port;
};

struct tutorialSaved {
  bool done = true;
};

}  // namespace
}  // namespace httpapi

template <>
struct json::Record<httpapi::tutorialAnswer> {
  using R = httpapi::tutorialAnswer;
  static constexpr auto fields = std::make_tuple(json::field("addresses", &R::addresses),
                                                 json::field("done", &R::done), json::field("port", &R::port));
};

template <>
struct json::Record<httpapi::tutorialSaved> {
  static constexpr auto fields = std::make_tuple(json::field("done", &httpapi::tutorialSaved::done));
};

namespace httpapi {
namespace {

// The port the browser reached us on; a Host header without one means the default of the server.
std::string hostPort(const http::Request& request) {
  std::string_view host, port;
  if (!util::splitHostPort(request.header("Host"), host, port) || port.empty()) return "8080";
  return std::string(port);
}

void tutorial(Server& server, const http::Request& request, http::Response& response) {
  tutorialAnswer answer;
  if (server.config.localIPv4Addresses) answer.addresses = server.config.localIPv4Addresses();
  answer.done = server.store.Setting(tutorialDoneKey).has_value();
  answer.port = hostPort(request);
  writeJSON(response, 200, answer);
}

void finishTutorial(Server& server, const http::Request&, http::Response& response) {
  if (!server.store.PutSetting(tutorialDoneKey, "done")) return writeError(response, 500, "nao foi possivel salvar");
  writeJSON(response, 200, tutorialSaved{});
}

}  // namespace

void bindTutorialRoutes(Server&, RouteTable& routes) { 
  routes.guardedRoute("/api/tutorial", {{"GET", tutorial}, {"PUT", finishTutorial}});
 }

}  // namespace httpapi
