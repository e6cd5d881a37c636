#pragma once
// The service manager on Linux: systemd. A service is a unit file in the unit folder, driven through
// systemctl. The unit folder and the command runner are handed in, so that tests run without a running
// systemd.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command.h"
#include "platform/service_manager.h"

namespace platform {

class SystemdService final : public ServiceManager {
public:
  using Runner = std::function<CommandOutcome(const std::vector<std::string>& argv)>;

  struct Options {
    std::filesystem::path unitDirectory = "/etc/systemd/system";
    Runner run;  // empty: systemctl itself, output captured
  };

  SystemdService(ServiceDefinition definition, Options options);

  // Writes the unit, reloads systemd and enables the unit. Refused when the unit is already there.
  std::optional<ServiceError> install() override;
  // Disables the unit, removes its file and reloads systemd.
  std::optional<ServiceError> uninstall() override;
  std::optional<ServiceError> start() override;
  std::optional<ServiceError> stop() override;
  // active/activating: running; inactive/deactivating/failed: stopped.
  ServiceStatusReport status() override;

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
