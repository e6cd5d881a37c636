#pragma once
// How the server runs: under the service manager, which starts and stops it, or in the foreground of a
// console until Ctrl+C. Call blockStopSignals() (platform/process.h) first.
#include <functional>
#include <optional>
#include <string>

namespace platform {

// The server's start and stop; each returns its failure's text, or nothing.
struct ServiceHooks {
  std::function<std::optional<std::string>()> start;
  std::function<std::optional<std::string>()> stop;
};

// False when the service manager started this process; true when a person did (a double-click, a
// console), and when the system cannot tell.
bool startedInteractively();

// Runs start, waits for the stop signal, runs stop. Returns the first failure; a failed start skips the
// rest.
std::optional<std::string> runInConsole(const ServiceHooks& hooks);

// Runs the service called name: start when the manager starts it, stop when the manager stops it or the
// machine shuts down; returns once the service has ended, with the first failure. A process that the
// service manager did not start runs as runInConsole does.
std::optional<std::string> runAsService(const std::string& name, const ServiceHooks& hooks);

}  // namespace platform
