#pragma once
// The API: one handler made from the catalogue store. New builds the shared Server record, the route
// table and the wrappers every request passes (security headers, then terminal tracking, then the route).
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "http/message.h"
#include "httpapi/firmware_state.h"
#include "util/time.h"

namespace catalog {
class Store;
}

namespace httpapi {

// Start-up settings from the service host; never changed afterwards.
struct Config {
  std::string AdminPassword;    // seed for the first administrator password, possibly empty
  bool ProtectAdmin = false;    // the administrative guard is on (the listen address is not loopback)
  std::string ImportDirectory;  // staged import files; its parent holds the firmware state file
  // The machine's IPv4 addresses, preferred first, for the set-up tutorial; set by the host (the
  // interface enumeration is a platform seam). Unset: none.
  std::function<std::vector<std::string>()> localIPv4Addresses;
};

using SessionClock = std::function<std::chrono::steady_clock::time_point()>;

// Shared by every request. Each lock guards only the fields listed under it and is never held
// together with another of them.
struct Server {
  Server(catalog::Store& s, Config c) : store(s), config(std::move(c)) {}
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  catalog::Store& store;
  const Config config;

  std::shared_mutex passwordMu;
  std::string password;  // the credential in force, hashed; empty while waiting for set-up

  std::mutex sessionMu;
  // Token to expiry. Sessions expire on the monotonic clock, so a change of the wall clock neither
  // ends nor extends them; tests replace the clock.
  std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> sessions;
  SessionClock sessionClock = [] { return std::chrono::steady_clock::now(); };

  firmwareState firmware;

  // The wall clock of terminal records and of their online state; tests replace it.
  std::function<util::Time()> clock = util::now;
};

struct App {
  http::Handler Handler;
  std::shared_ptr<Server> server;

  void ServeHTTP(const http::Request& request, http::Response& response) const { Handler(request, response); }
};

// Terminal traffic: the health check and the terminal API. It is tracked as such, and the host serves it
// on a lane of its own.
bool isTerminalRequest(const http::Request& request);

// The store must outlive the App.
App New(catalog::Store& store, Config config);

}  // namespace httpapi
