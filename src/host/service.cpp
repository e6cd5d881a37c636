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

const util::Error ErrServiceNotInstalled = util::Error::sentinel("service is not installed");

namespace {

constexpr std::string_view actions[] = {"install", "uninstall", "start", "stop", "restart", "status"};

util::Error serviceError(const platform::ServiceError& e) {
  if (e.notInstalled) return ErrServiceNotInstalled;
  return util::Error(e.text);
}

// Creates folder and its missing parents; only the folders created here get mode 0750.
util::Status createFolder(const fs::path& folder) {
  std::error_code ec;
  std::vector<fs::path> missing;
  for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  fs::create_directories(folder, ec);
  for (auto it = missing.rbegin(); !ec && it != missing.rend(); ++it) {
    fs::permissions(*it, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec, ec);
  }
  if (!ec && !fs::is_directory(folder, ec)) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) return util::Error(fmt::format("mkdir {}: {}", folder.string(), ec.message()));
  return {};
}

fs::path absoluteOrSame(const fs::path& path) {
  std::error_code ec;
  auto absolute = fs::absolute(path, ec);
  return ec ? path : absolute;
}

}  // namespace

util::Result<std::vector<std::pair<std::string, std::string>>> serviceEnvironment(const fs::path& defaultCatalogPath) {
  fs::path data = envOrDefault("TESSALVINE_DATA", "");
  if (data.empty()) data = defaultCatalogPath.empty() ? defaultDataPath() : defaultCatalogPath;
  std::vector<std::pair<std::string, std::string>> out;
  if (auto address = envOrDefault("TESSALVINE_ADDR", ""); !address.empty()) out.emplace_back("TESSALVINE_ADDR", address);
  if (auto seed = envOrDefault("TESSALVINE_ADMIN_PASSWORD", ""); !seed.empty()) {
    if (!httpapi::isPasswordHash(seed)) {
      auto hashed = httpapi::hashPassword(seed);
      if (!hashed) return hashed.error().wrap("hash TESSALVINE_ADMIN_PASSWORD");
      seed = std::move(*hashed);
    }
    out.emplace_back("TESSALVINE_ADMIN_PASSWORD", std::move(seed));
  }
  out.emplace_back("TESSALVINE_DATA", absoluteOrSame(data).string());
  std::sort(out.begin(), out.end());
  return out;
}

ServiceConfig serviceConfig() {
  ServiceConfig config;
  if (auto exe = platform::executablePath()) {
    config.executable = *exe;
    config.workingDirectory = exe->parent_path();
    config.defaultCatalogPath = exe->parent_path() / "data" / "tessalvine.db";
  }
  return config;
}

util::Result<platform::SystemdService> newService(const ServiceConfig& config, const ServicePlatform& where,
                                                  std::vector<std::pair<std::string, std::string>> environment) {
  if (config.executable.empty()) return util::Error("the executable's path is unknown");
  platform::ServiceDefinition definition{config.name,       config.displayName, config.description,
                                         config.executable, config.arguments,   config.workingDirectory,
                                         std::move(environment)};
  platform::SystemdService::Options options;
  options.unitDirectory = where.unitDirectory;
  options.run = where.run;
  options.write = [](const fs::path& path, std::string_view content) -> std::optional<std::string> {
    if (auto written = util::writeFileAtomic(path, content); !written) return written.error().text();
    return std::nullopt;
  };
  return platform::SystemdService(std::move(definition), std::move(options));
}

util::Status controlService(const ServiceConfig& config, std::string_view action, const ServicePlatform& where,
                            std::ostream& out) {
  if (std::find(std::begin(actions), std::end(actions), action) == std::end(actions)) {
    return util::Error(fmt::format(
        "unknown service action {}; use install, uninstall, start, stop, restart, or status", util::quote(action)));
  }
  std::vector<std::pair<std::string, std::string>> environment;
  if (action == "install") {
    auto built = serviceEnvironment(config.defaultCatalogPath);
    if (!built) return built.error().wrap("configure service");
    environment = std::move(*built);
  }
  auto service = newService(config, where, environment);
  if (!service) return service.error().wrap("configure service");

  std::optional<platform::ServiceError> failed;
  if (action == "status") {
    auto report = service->status();
    if (report.error) return serviceError(*report.error).wrap("read service status");
    out << (report.status == platform::ServiceStatus::running ? "1" : "2") << "\n";
    return {};
  } else if (action == "install") {
    auto data = std::find_if(environment.begin(), environment.end(),
                             [](const auto& entry) { return entry.first == "TESSALVINE_DATA"; });
    if (auto created = createFolder(fs::path(data->second).parent_path()); !created) {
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
    failed = service->stop();
    if (!failed) failed = service->start();
  }
  if (failed) return serviceError(*failed).wrap(fmt::format("{} service", action));
  return {};
}

int serviceState(const ServiceConfig& config, const ServicePlatform& where) {
  auto service = newService(config, where);
  if (!service) return 0;
  auto report = service->status();
  if (report.error) return 0;
  return report.status == platform::ServiceStatus::running ? 1 : 2;
}

}  // namespace host
