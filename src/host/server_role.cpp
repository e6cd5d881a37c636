/*
 * Builds the server's parts in order of dependence and hands their start and stop to the
 * platform's run loop. Paths are settled first, then the store is opened, the HTTP interface is
 * built on it, and an Application ties these to the backups, the scheduler and discovery. The
 * store is owned here and lent to the others by pointer or reference. An unusable database or
 * origin ends the start with 1 before Application is made.
 */
#include "host/server_role.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "catalog/store.h"
#include "host/application.h"
#include "host/backup.h"
#include "host/discovery.h"
#include "host/environment.h"
#include "httpapi/server.h"
#include "platform/environment.h"
#include "platform/network.h"
#include "platform/process.h"
#include "platform/service_run.h"
#include "util/files.h"
#include "util/log.h"

namespace host {

int runServer(const ServiceConfig& service, bool console) {
  platform::blockStopSignals();
  platform::tuneAllocator();
  // Windows' service manager has no working-directory setting: a service starts in the system folder
  // unless it moves by itself (systemd has done this already).
  if (!console && !service.workingDirectory.empty()) {
    // Has to precede the call to absolute below, which resolves a relative database path against
    // the working directory.
    std::error_code ignored;
    std::filesystem::current_path(service.workingDirectory, ignored);
  }

  std::string address = envOrDefault("TESSALVINE_ADDR", defaultAddress);
  std::filesystem::path database = util::pathFromUTF8(envOrDefault("TESSALVINE_DATA", ""));
  if (database.empty()) database = defaultDataPath();
  std::error_code ec;
  // If this fails, the path stays as given.
  if (auto absolute = std::filesystem::absolute(database, ec); !ec) database = absolute;
  DataPaths paths = dataPaths(database);
  // Access is narrowed before the store opens the database inside.
  for (const auto& folder : {database.parent_path(), paths.backupDirectory}) narrowFolder(folder);

  auto store = catalog::Store::Open(database);
  if (!store) {
    util::logf("open catalog: {}", store.error().text());
    return 1;
  }

  httpapi::Config config;
  config.AdminPassword = platform::environmentVariable("TESSALVINE_ADMIN_PASSWORD").value_or("");
  // Protection is left off only when the address is a loopback one; an address that cannot be
  // split counts as reachable from outside.
  config.ProtectAdmin = !isLoopbackAddress(address);
  config.ImportDirectory = paths.importDirectory.string();
  config.BackupDirectory = paths.backupDirectory.string();
  config.localIPv4Addresses = platform::localIPv4Addresses;
  // Each pointer names both the built-in default and the place for the result, so an unset
  // variable leaves the default, which is still checked.
  for (auto [key, origin] : {std::pair{"TESSALVINE_BLING_API_URL", &config.BlingAPIURL},
                             std::pair{"TESSALVINE_BLING_WEB_URL", &config.BlingWebURL}}) {
    const std::string value = envOrDefault(key, *origin);
    auto parsed = parseOrigin(value);
    if (!parsed) {
      util::logf("{} is not an http or https origin ({}): {:?}", key, parsed.error().text(), value);
      return 1;
    }
    *origin = *parsed;
  }
  auto api = httpapi::New(**store, config);

  // Declared after store, so it is destroyed first and its raw store pointer stays valid
  // throughout its life.
  Application app;
  app.address = address;
  app.store = store->get();
  app.backupDir = paths.backupDirectory;
  app.startDiscovery = startDiscovery;
  // The inner store is a raw pointer that hides the owning one; the folder is copied into the
  // task.
  app.backups = [store = store->get(), folder = paths.backupDirectory](std::stop_token stop) {
    runDailyBackups(*store, folder, std::move(stop));
  };
  app.scheduler = [api](std::stop_token stop) { api.RunScheduler(std::move(stop)); };
  app.stopRequests = [api] { api.server->stopping.request_stop(); };

  http::ServerOptions options;
  options.address = address;
  api.applyTo(options);
  app.server = std::make_unique<http::Server>(std::move(options));

  util::logf("Vantelora Servidor is starting on {}; database: {}", address, database.string());

  // The hooks report failure as text, with an empty optional for success.
  auto textOf = [](util::Status done) -> std::optional<std::string> {
    if (!done) return done.error().text();
    return std::nullopt;
  };
  // Both hooks refer to the local app and textOf, so they must not be called after this function
  // returns.
  platform::ServiceHooks hooks{[&] { return textOf(app.Start()); }, [&] { return textOf(app.Stop()); }};
  auto failed = console ? platform::runInConsole(hooks) : platform::runAsService(service.name, hooks);
  if (failed) {
    util::logf("run server: {}", *failed);
    return 1;
  }
  return 0;
}

}  // namespace host
