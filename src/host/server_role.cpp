#include "host/server_role.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "catalog/store.h"
#include "host/application.h"
#include "host/backup.h"
#include "host/discovery.h"
#include "host/environment.h"
#include "httpapi/server.h"
#include "platform/network.h"
#include "platform/process.h"
#include "util/log.h"

namespace host {

int runServer() {
  platform::blockStopSignals();
  platform::tuneAllocator();

  std::string address = envOrDefault("TESSALVINE_ADDR", defaultAddress);
  std::filesystem::path database = envOrDefault("TESSALVINE_DATA", defaultDataPath().string());
  std::error_code ec;
  if (auto absolute = std::filesystem::absolute(database, ec); !ec) database = absolute;
  DataPaths paths = dataPaths(database);

  auto store = catalog::Store::Open(database.string());
  if (!store) {
    util::logf("open catalog: {}", store.error().text());
    return 1;
  }

  const char* seed = std::getenv("TESSALVINE_ADMIN_PASSWORD");
  httpapi::Config config;
  config.AdminPassword = seed != nullptr ? seed : "";
  config.ProtectAdmin = !isLoopbackAddress(address);
  config.ImportDirectory = paths.importDirectory.string();
  config.localIPv4Addresses = platform::localIPv4Addresses;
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

  Application app;
  app.address = address;
  app.store = store->get();
  app.backupDir = paths.backupDirectory;
  app.startDiscovery = startDiscovery;
  app.backups = [store = store->get(), folder = paths.backupDirectory](std::stop_token stop) {
    runDailyBackups(*store, folder, std::move(stop));
  };
  app.scheduler = [api](std::stop_token stop) { api.RunScheduler(std::move(stop)); };

  http::ServerOptions options;
  options.address = address;
  api.applyTo(options);
  app.server = std::make_unique<http::Server>(std::move(options));

  util::logf("Vantelora Servidor is starting on {}; database: {}", address, database.string());

  if (auto started = app.Start(); !started) {
    util::logf("run server: {}", started.error().text());
    return 1;
  }
  platform::waitForStopSignal();
  if (auto stopped = app.Stop(); !stopped) {
    util::logf("run server: {}", stopped.error().text());
    return 1;
  }
  return 0;
}

}  // namespace host
