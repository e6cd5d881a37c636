#pragma once
// The operating-system service: its configuration, built at every start of the program, and the control
// actions of "-service".
#include <chrono>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/service_manager.h"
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
  // Recovery: the manager restarts a failed service after restartDelay, counting failures afresh after
  // failureResetPeriod. The service starts with the machine.
  std::chrono::seconds restartDelay{5};
  std::chrono::seconds failureResetPeriod{60};
};

// Reaches the service manager for one service: platform::systemServiceManager, or a test's fake.
using OpenServiceManager =
    std::function<std::unique_ptr<platform::ServiceManager>(platform::ServiceDefinition definition)>;

// The environment recorded for the installed service: TESSALVINE_DATA always (absolute; else
// defaultCatalogPath; else the default data path), TESSALVINE_ADDR when set, and the seed password only
// in its hashed form, never in clear text.
util::Result<std::vector<std::pair<std::string, std::string>>> serviceEnvironment(
    const std::filesystem::path& defaultCatalogPath);

// The configuration for the running executable.
ServiceConfig serviceConfig();

// The service object for config; fails when the executable is unknown.
util::Result<std::unique_ptr<platform::ServiceManager>> newService(
    const ServiceConfig& config, const OpenServiceManager& open,
    std::vector<std::pair<std::string, std::string>> environment = {});

// One "-service" action: install, uninstall, start, stop, restart or status ("1" running, "2" stopped,
// printed on out).
util::Status controlService(const ServiceConfig& config, std::string_view action, const OpenServiceManager& open,
                            std::ostream& out);

// 1 running, 2 stopped, 0 when the service cannot be created or its status read (not installed).
int serviceState(const ServiceConfig& config, const OpenServiceManager& open);

}  // namespace host
