/*
 * Maps the service commands onto the platform's service manager. A ServiceConfig and, for an
 * installation, an environment become a ServiceDefinition, and the manager opened from it does the
 * work. The environment of the installing process is captured at that moment, because the service
 * will not run in it. Errors come back as util::Error with the failed step wrapped around them,
 * except in serviceState, which folds them into 0.
 */
#include "host/service.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <system_error>

#include "host/environment.h"
#include "httpapi/auth/password.h"
#include "platform/command.h"
#include "util/files.h"
#include "util/quote.h"
#include "util/text.h"

namespace host {

namespace fs = std::filesystem;

// One shared value for this case, so that it can be told from other failures, whose text comes
// from the platform.
const util::Error ErrServiceNotInstalled = util::Error::sentinel("service is not installed");

namespace {

constexpr std::string_view actions[] = {"install", "uninstall", "start", "stop", "restart", "status"};

util::Error serviceError(const platform::ServiceError& e) {
  if (e.notInstalled) return ErrServiceNotInstalled;
  return util::Error(e.text);
}

// Falls back to the path as given when the working directory cannot be resolved.
fs::path absoluteOrSame(const fs::path& path) {
  std::error_code ec;
  auto absolute = fs::absolute(path, ec);
  return ec ? path : absolute;
}

}  // namespace

// Address and password are included only when set, but TESSALVINE_DATA is added every time;
// controlService relies on finding it.
util::Result<std::vector<std::pair<std::string, std::string>>> serviceEnvironment(const fs::path& defaultCatalogPath) {
  fs::path data = util::pathFromUTF8(envOrDefault("TESSALVINE_DATA", ""));
  if (data.empty()) data = defaultCatalogPath.empty() ? defaultDataPath() : defaultCatalogPath;
  std::vector<std::pair<std::string, std::string>> out;
  if (auto address = envOrDefault("TESSALVINE_ADDR", ""); !address.empty()) out.emplace_back("TESSALVINE_ADDR", address);
  if (auto seed = envOrDefault("TESSALVINE_ADMIN_PASSWORD", ""); !seed.empty()) {
    // A value that is already a hash is kept, since hashing it again would make the original
    // password fail. Plain text is hashed so that the service definition does not carry it.
    if (!httpapi::isPasswordHash(seed)) {
      auto hashed = httpapi::hashPassword(seed);
      if (!hashed) return hashed.error().wrap("hash TESSALVINE_ADMIN_PASSWORD");
      seed = std::move(*hashed);
    }
    out.emplace_back("TESSALVINE_ADMIN_PASSWORD", std::move(seed));
  }
  // Made absolute because the service may start in another folder, where a relative path would
  // name a different database.
  out.emplace_back("TESSALVINE_DATA", absoluteOrSame(data).string());
  std::sort(out.begin(), out.end());
  return out;
}

ServiceConfig serviceConfig() {
  ServiceConfig config;
  // Without a path the executable stays empty, and newService then refuses to open anything.
  if (auto exe = platform::executablePath()) {
    config.executable = *exe;
    config.workingDirectory = exe->parent_path();
    config.defaultCatalogPath = exe->parent_path() / "data" / "tessalvine.db";
  }
  return config;
}

util::Result<std::unique_ptr<platform::ServiceManager>> newService(
    const ServiceConfig& config, const OpenServiceManager& open,
    std::vector<std::pair<std::string, std::string>> environment) {
  if (config.executable.empty()) return util::Error("the executable's path is unknown");
  // The fields are filled by position, so their order has to follow that of ServiceDefinition.
  platform::ServiceDefinition definition{config.name,       config.displayName, config.description,
                                         config.executable, config.arguments,   config.workingDirectory,
                                         std::move(environment), config.restartDelay, config.failureResetPeriod};
  return open(std::move(definition));
}

util::Status controlService(const ServiceConfig& config, std::string_view action, const OpenServiceManager& open,
                            std::ostream& out) {
  if (std::find(std::begin(actions), std::end(actions), action) == std::end(actions)) {
    return util::Error(fmt::format(
        "unknown service action {}; use install, uninstall, start, stop, restart, or status", util::quote(action)));
  }
  // Only an installation needs the environment; the other actions open the manager with an empty
  // one and so cannot fail on hashing.
  std::vector<std::pair<std::string, std::string>> environment;
  if (action == "install") {
    auto built = serviceEnvironment(config.defaultCatalogPath);
    if (!built) return built.error().wrap("configure service");
    environment = std::move(*built);
  }
  // The environment is passed as a copy because the install branch below still looks up the data
  // path in it.
  auto opened = newService(config, open, environment);
  if (!opened) return opened.error().wrap("configure service");
  auto& service = *opened;

  std::optional<platform::ServiceError> failed;
  if (action == "status") {
    auto report = service->status();
    if (report.error) return serviceError(*report.error).wrap("read service status");
    // Prints the numbers serviceState gives: 1 for running, 2 for every other readable state.
    out << (report.status == platform::ServiceStatus::running ? "1" : "2") << "\n";
    return {};
  } else if (action == "install") {
    auto data = std::find_if(environment.begin(), environment.end(),
                             [](const auto& entry) { return entry.first == "TESSALVINE_DATA"; });
    const auto folderPermissions = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
    const fs::path folder = util::pathFromUTF8(data->second).parent_path();
    // The folder is made before the service is registered, so a failure here leaves no service
    // behind that lacks its data folder.
    if (auto created = util::createDirectories(folder, folderPermissions); !created) {
      return created.error().wrap("create catalog directory");
    }
    failed = service->install();
  } else if (action == "uninstall") {
    failed = service->uninstall();
  } else if (action == "start") {
    failed = service->start();
  } else if (action == "stop") {
    failed = service->stop();
  } else {
    // A failed stop ends the restart: the service is not started and the stop's error is reported.
    failed = service->stop();
    if (!failed) failed = service->start();
  }
  if (failed) return serviceError(*failed).wrap(fmt::format("{} service", action));
  return {};
}

// Opening or reading failures give 0, so a caller cannot tell a missing service from one it may
// not query.
int serviceState(const ServiceConfig& config, const OpenServiceManager& open) {
  auto service = newService(config, open);
  if (!service) return 0;
  auto report = (*service)->status();
  if (report.error) return 0;
  return report.status == platform::ServiceStatus::running ? 1 : 2;
}

}  // namespace host
