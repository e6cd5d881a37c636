#pragma once
// The operating-system service manager on Linux: systemd. A service is a unit file in the unit folder,
// driven through systemctl. The unit folder, the command runner and the file writer are handed in, so
// that tests run without a running systemd.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/command.h"

namespace platform {

struct ServiceDefinition {
  std::string name;  // the unit is "<name>.service"
  std::string displayName;
  std::string description;
  std::filesystem::path executable;
  std::vector<std::string> arguments;
  std::filesystem::path workingDirectory;  // empty: not set
  std::vector<std::pair<std::string, std::string>> environment;
};

struct ServiceError {
  std::string text;
  bool notInstalled = false;  // the unit file is not there
};

enum class ServiceStatus { running, stopped };

class SystemdService {
public:
  using Runner = std::function<CommandOutcome(const std::vector<std::string>& argv)>;
  // Writes content so that no reader ever sees half of it; returns the failure's text, or nothing.
  using Writer = std::function<std::optional<std::string>(const std::filesystem::path&, std::string_view)>;

  struct Options {
    std::filesystem::path unitDirectory = "/etc/systemd/system";
    Runner run;  // empty: systemctl itself, output captured
    Writer write;
  };

  SystemdService(ServiceDefinition definition, Options options);

  // Writes the unit, reloads systemd and enables the unit. Refused when the unit is already there.
  std::optional<ServiceError> install();
  // Disables the unit, removes its file and reloads systemd.
  std::optional<ServiceError> uninstall();
  std::optional<ServiceError> start();
  std::optional<ServiceError> stop();
  // active/activating: running; inactive/deactivating/failed: stopped; anything else is an error.
  struct StatusReport {
    ServiceStatus status = ServiceStatus::stopped;
    std::optional<ServiceError> error;
  };
  StatusReport status();

  std::filesystem::path unitPath() const;
  // The unit file's text; nothing when a value cannot be written in a unit file (a line break in a path).
  std::optional<std::string> unitText() const;

private:
  std::optional<ServiceError> systemctl(std::vector<std::string> arguments, CommandOutcome* outcome = nullptr);
  std::optional<ServiceError> requireInstalled() const;

  ServiceDefinition definition_;
  Options options_;
};

// A value in double quotes as systemd's unit syntax reads it back: backslash escapes for quotes,
// backslashes and control characters, and "%%" for the specifier sign; dollarSigns doubles "$" too, for
// command lines, where systemd expands variables.
std::string quoteUnitValue(std::string_view value, bool dollarSigns);

}  // namespace platform
