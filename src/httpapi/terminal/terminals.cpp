// The registry of terminals: every terminal request is recorded on its way in, and the panel lists the
// terminals with their online state and can remove one.
#include <string>
#include <vector>

#include "catalog/store.h"
#include "httpapi/jsonio.h"
#include "httpapi/terminal/routes.h"
#include "httpapi/terminal/terminals.h"
#include "util/hostport.h"
#include "util/log.h"
#include "util/text.h"

namespace httpapi {
namespace {

constexpr int64_t offlineAfterMinutes = 5;
constexpr std::string_view terminalPrefix = "/api/terminals/";

struct terminalView {
  std::string id;
  std::string name;
  std::string ip;
  std::string firmware;
  util::Time first_seen;
  util::Time last_seen;
  bool online = false;
};

struct terminalsAnswer {
  util::Time now;
  int64_t offline_after_minutes = offlineAfterMinutes;
  std::vector<terminalView> terminals;
};

}  // namespace
}  // namespace httpapi

template <>
struct json::Record<httpapi::terminalView> {
  using R = httpapi::terminalView;
  static constexpr auto fields =
      std::make_tuple(json::field("id", &R::id), json::field("name", &R::name), json::field("ip", &R::ip),
                      json::field("firmware", &R::firmware), json::field("first_seen", &R::first_seen),
                      json::field("last_seen", &R::last_seen), json::field("online", &R::online));
};

template <>
struct json::Record<httpapi::terminalsAnswer> {
  using R = httpapi::terminalsAnswer;
  static constexpr auto fields =
      std::make_tuple(json::field("now", &R::now), json::field("offline_after_minutes", &R::offline_after_minutes),
                      json::field("terminals", &R::terminals));
};

namespace httpapi {

std::string cleanHeader(std::string_view value, size_t max) {
  std::string out;
  for (char c : util::trimSpace(value)) {
    if (c >= 32 && c <= 126 && c != '/') out.push_back(c);
  }
  if (out.size() > max) out.resize(max);
  return out;
}

bool terminalOnline(util::Time lastSeen, util::Time now) {
  // Exactly five minutes still counts; a last_seen in the future too.
  return lastSeen.addSeconds(offlineAfterMinutes * 60) >= now;
}

void recordTerminal(Server& server, const http::Request& request) {
  std::string id = cleanHeader(request.header("X-Terminal-ID"), 32);
  // Without an identifier only the terminals' HTTP client marks the caller as a terminal (not a browser).
  if (id.empty() && !request.header("User-Agent").starts_with("ESP32HTTPClient")) return;
  std::string_view host, port;
  if (!util::splitHostPort(request.remoteAddr, host, port)) return;

  catalog::Terminal terminal;
  terminal.Name = cleanHeader(request.header("X-Terminal-Name"), 40);
  if (terminal.Name.empty()) terminal.Name = "Terminal " + std::string(host);
  terminal.IP = host;
  terminal.Firmware = cleanHeader(request.header("X-Firmware-Version"), 20);
  terminal.FirstSeen = terminal.LastSeen = server.clock();
  // An identified terminal replaces the record it had while it called without an identifier.
  std::string anonymous = "ip-" + std::string(host);
  std::string removeID;
  if (id.empty()) {
    terminal.ID = anonymous;
  } else {
    terminal.ID = id;
    removeID = anonymous;
  }
  if (auto recorded = server.store.RecordTerminal(removeID, terminal); !recorded) {
    util::logf("record terminal: {}", recorded.error().text());
  }
}

namespace {

void terminals(Server& server, const http::Request&, http::Response& response) {
  auto listed = server.store.Terminals();
  if (!listed) {
    util::logf("list terminals: {}", listed.error().text());
    return writeError(response, 500, "nao foi possivel listar os terminais");
  }
  terminalsAnswer answer;
  answer.now = util::toLocal(server.clock());
  answer.terminals.reserve(listed->size());
  for (const auto& t : *listed) {
    answer.terminals.push_back(terminalView{t.ID, t.Name, t.IP, t.Firmware, t.FirstSeen, t.LastSeen,
                                            terminalOnline(t.LastSeen, answer.now)});
  }
  writeJSON(response, 200, answer);
}

void deleteTerminal(Server& server, const http::Request& request, http::Response& response) {
  // The identifier is used exactly as it came, spaces included.
  auto removed = server.store.DeleteTerminal(*itemKey(request, terminalPrefix));
  if (!removed) {
    util::logf("delete terminal: {}", removed.error().text());
    return writeError(response, 500, "nao foi possivel excluir o terminal");
  }
  if (!*removed) return writeError(response, 404, "terminal nao encontrado");
  response.status = 204;
}

}  // namespace

void bindTerminalRoutes(Server&, RouteTable& routes) {
  routes.guardedRoute("/api/terminals", {{"GET", terminals}});
  routes.guardedItemRoute(std::string(terminalPrefix), {{"DELETE", deleteTerminal}});
}

}  // namespace httpapi
