#pragma once
// The API: one handler made from the catalogue store. New builds the shared Server record, the route
// table and the wrappers every request passes (security headers, then terminal tracking, then the route).
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "http/message.h"
#include "http/server.h"
#include "util/time.h"

namespace catalog {
class Store;
}
namespace importdata {
class HeldImports;
}

namespace httpapi {

// Start-up settings from the service host; never changed afterwards.
struct Config {
  std::string AdminPassword;    // seed for the first administrator password, possibly empty
  bool ProtectAdmin = false;    // the administrative guard is on (the listen address is not loopback)
  std::string ImportDirectory;  // staged import files; its parent holds the firmware state file
  std::string BackupDirectory;  // the daily copies, listed and restored from the panel; empty: none
  // The machine's IPv4 addresses, preferred first, for the set-up tutorial; set by the host (the
  // interface enumeration is a platform seam). Unset: none.
  std::function<std::vector<std::string>()> localIPv4Addresses;
  // Origins of the Bling API (and its token endpoint) and of its authorisation page.
  std::string BlingAPIURL = "https://api.bling.com.br";
  std::string BlingWebURL = "https://www.bling.com.br";
};

// Each endpoint family keeps its state in its own folder (`<family>/state.h`). Server owns them through
// these declarations, so a change to one family's state rebuilds that family and new.cpp, nothing else.
// Each state guards its own fields with its own lock, never held together with another family's.
struct authState;      // auth/state.h: the credential and the sessions
struct terminalState;  // terminal/state.h: the published firmware
struct importsState;   // imports/state.h: the schedules and the scheduler
struct blingState;     // bling/state.h: the OAuth states and the import job

// Shared by every request.
struct Server {
  Server(catalog::Store& s, Config c);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  catalog::Store& store;
  const Config config;

  // The wall clock of terminal records, schedules and jobs; tests replace it.
  std::function<util::Time()> clock = util::now;
  // Requested when the server stops, before its graceful shutdown: work started by requests (database
  // queries, imports, jobs) ends at its next wait, so the shutdown waits for answers, not for budgets.
  std::stop_source stopping;

  std::unique_ptr<authState> auth;
  std::unique_ptr<terminalState> terminal;
  std::unique_ptr<importsState> imports;
  // Imports previewed and waiting for the owner's confirmation (importdata/held_imports.h); the Bling
  // job's dry run leaves its products here too.
  std::unique_ptr<importdata::HeldImports> previews;
  std::unique_ptr<blingState> bling;  // last: its job is stopped and joined before the rest goes
};

struct App {
  http::Handler Handler;
  // Judges a request by its head before its body is read (route, guard, the route's body limit).
  http::Admit Admit;
  std::shared_ptr<Server> server;

  // Sets the handler, the admission check and the lanes: the terminals' reads on one, password checks
  // on another whose threads bound them.
  void applyTo(http::ServerOptions& options) const;

  void ServeHTTP(const http::Request& request, http::Response& response) const { Handler(request, response); }
  // The import scheduler, until stop; the service host runs it as a background task.
  void RunScheduler(std::stop_token stop) const;
};

// Terminal traffic: the health check and the terminal API. It is tracked as such, and the host serves it
// on a lane of its own.
bool isTerminalRequest(const http::Request& request);
// The terminals' reads (lookups, health, settings, firmware): a terminal's PUT of its settings checks the
// administrator's password and so is not one of them.
bool onTerminalLane(const http::Request& request);
// Requests that may check or hash the administrator's password: Basic credentials, login, set-up and
// the password itself.
bool checksPassword(const http::Request& request);

// The store must outlive the App.
App New(catalog::Store& store, Config config);

}  // namespace httpapi
