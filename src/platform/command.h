#pragma once
// Starting other programs: the service manager's command-line tool, the desktop helpers, a second copy of
// this executable.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// How a program run to its end went. started is false when it could not be started at all (failure says
// why); otherwise exitCode is its exit status, or -1 when a signal ended it (failure says which).
struct CommandOutcome {
  bool started = false;
  int exitCode = -1;
  std::string output;   // standard output and error together, when captured
  std::string failure;  // "" when it ran and exited with 0; else "exit status 3", "signal: 9", ...

  bool ok() const { return failure.empty(); }
};

struct CommandOptions {
  // Captured into CommandOutcome::output; otherwise the program writes to this process's own streams.
  bool captureOutput = false;
  std::filesystem::path workingDirectory;  // empty: this process's
};

// Runs argv (argv[0] looked up in PATH when it has no slash) and waits for it to end.
CommandOutcome runCommand(const std::vector<std::string>& argv, const CommandOptions& options = {});

// Starts argv in a session of its own and does not wait for it. False when it could not be started.
bool startDetached(const std::vector<std::string>& argv);

// The absolute path of the running executable, when the system can tell.
std::optional<std::filesystem::path> executablePath();

// True when a variable of that name is set to a non-empty value.
bool environmentHas(const char* name);

}  // namespace platform
