#pragma once
// The operating-system service: its configuration, built at every start of the program, and the control
// actions of "-service".
#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/systemd.h"
#include "util/error.h"
#include "util/result.h"

namespace host {

// The service manager's answer for a service that is not installed; test it with Error::is.
extern const util::Error ErrServiceNotInstalled;

struct ServiceConfig {
  std::string name = "VanteloraServidor";
  std::string displayName = "Vantelora Servidor";
  std::string description = "Servidor web de consulta de precos para terminais de consulta.";
  std::vector<std::string> arguments = {"-service-run"};
  std::filesystem::path executable;        // empty when the executable's path cannot be found
  std::filesystem::path workingDirectory;  // the executable's folder; empty likewise
  // The executable's folder joined with "data" and "tessalvine.db"; empty likewise. The service's
  // environment is built from it when the service is installed, the only action that records it.
  std::filesystem::path defaultCatalogPath;
};

// Where the service manager keeps its services, and how its tool is run; tests point both elsewhere.
struct ServicePlatform {
  std::filesystem::path unitDirectory = "/etc/systemd/system";
  platform::SystemdService::Runner run;  // empty: systemctl itself
};

// The environment recorded for the installed service: TESSALVINE_DATA always (absolute; else
// defaultCatalogPath; else the default data path), TESSALVINE_ADDR when set, and the seed password only
// in its hashed form, never in clear text.
util::Result<std::vector<std::pair<std::string, std::string>>> serviceEnvironment(
    const std::filesystem::path& defaultCatalogPath);

// The configuration for the running executable.
ServiceConfig serviceConfig();

// The service object for config on the given platform; fails when the executable is unknown.
util::Result<platform::SystemdService> newService(const ServiceConfig& config, const ServicePlatform& where,
                                                  std::vector<std::pair<std::string, std::string>> environment = {});

// One "-service" action: install, uninstall, start, stop, restart or status ("1" running, "2" stopped,
// printed on out).
util::Status controlService(const ServiceConfig& config, std::string_view action, const ServicePlatform& where,
                            std::ostream& out);

// 1 running, 2 stopped, 0 when the service cannot be created or its status read (not installed).
int serviceState(const ServiceConfig& config, const ServicePlatform& where);

}  // namespace host
