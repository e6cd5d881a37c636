#pragma once
// The operating system's service manager: systemd on Linux, the Service Control Manager on Windows. One
// object stands for one service, installed or not; the host drives it through this interface alone, and
// its tests through a fake of it.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// What installing records. The service always starts with the machine.
struct ServiceDefinition {
  std::string name;
  std::string displayName;
  std::string description;
  std::filesystem::path executable;
  std::vector<std::string> arguments;
  // Empty: not set. Windows' manager has no such setting: there the service moves into it by itself.
  std::filesystem::path workingDirectory;
  std::vector<std::pair<std::string, std::string>> environment;
  // After a failure the manager starts the service again this much later; failures further apart than
  // the reset period are counted afresh.
  std::chrono::seconds restartDelay{5};
  std::chrono::seconds failureResetPeriod{60};
};

struct ServiceError {
  std::string text;
  bool notInstalled = false;  // the manager knows no service of that name
};

enum class ServiceStatus { running, stopped };

struct ServiceStatusReport {
  ServiceStatus status = ServiceStatus::stopped;
  std::optional<ServiceError> error;
};

class ServiceManager {
public:
  virtual ~ServiceManager() = default;

  // Records the definition. Refused when the service is installed already.
  virtual std::optional<ServiceError> install() = 0;
  virtual std::optional<ServiceError> uninstall() = 0;
  virtual std::optional<ServiceError> start() = 0;
  // Returns once the service has stopped; a service that is not running is stopped already.
  virtual std::optional<ServiceError> stop() = 0;
  // running: running or starting; stopped: stopped, stopping, pausing, paused or resuming. Any other
  // state the manager reports is an error.
  virtual ServiceStatusReport status() = 0;
};

// The system's own service manager, for the service of that definition.
std::unique_ptr<ServiceManager> systemServiceManager(ServiceDefinition definition);

}  // namespace platform
