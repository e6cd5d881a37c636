#pragma once
// The running server: its background tasks and the HTTP server, started and stopped in a fixed order.
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "http/server.h"
#include "util/result.h"

namespace catalog {
class Store;
}

namespace host {

class Application {
public:
  // Starts the discovery responder for the listen address; returns its stop function, or an empty one
  // when it could not start.
  using DiscoveryStarter = std::function<std::function<void()>(const std::string& address)>;
  using BackgroundTask = std::function<void(std::stop_token)>;

  std::string address;
  std::unique_ptr<http::Server> server;
  catalog::Store* store = nullptr;
  std::filesystem::path backupDir;  // empty: no backups
  DiscoveryStarter startDiscovery;  // may be empty
  BackgroundTask backups;           // the daily backup task; may be empty
  BackgroundTask scheduler;         // the import scheduler; may be empty
  // Ends the work that requests started (database queries, imports, jobs), so that the graceful
  // shutdown waits for their answers only; may be empty.
  std::function<void()> stopRequests;

  ~Application();

  util::Status Start();
  util::Status Stop();

private:
  std::unique_ptr<std::stop_source> stop_;
  std::function<void()> stopDisc_;
  std::vector<std::jthread> tasks_;
};

}  // namespace host
