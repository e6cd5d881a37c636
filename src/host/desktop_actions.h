#pragma once
// What the desktop shortcuts and a double-click on the program do: make sure the installed service runs
// and open the panel. Every failure ends in a message box or a silent return, never a console message:
// the program is started without a console. The platform's calls are handed in, so tests run without a
// display, a browser, an elevation prompt or a running service manager.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/service.h"
#include "platform/desktop.h"
#include "util/result.h"

namespace host {

struct Desktop {
  using Clock = std::chrono::steady_clock;

  ServiceConfig config;
  OpenServiceManager openService;
  // The fixed installation layout the actions recognise.
  platform::InstalledLayout installed;

  std::function<std::optional<std::filesystem::path>()> executablePath;
  std::function<bool()> isElevated;
  // Starts the executable again elevated; false when that was refused.
  std::function<bool(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                     const std::filesystem::path& workingDirectory)>
      relaunchElevated;
  std::function<void(std::string_view text, platform::MessageKind kind)> messageBox;
  std::function<void(const std::string& url)> openBrowser;
  // Starts a program without waiting for it, as a double-click would.
  std::function<bool(const std::filesystem::path& program)> openProgram;
  // Runs a program joined to this process's output and waits; the error states how it failed.
  std::function<util::Status(const std::vector<std::string>& argv)> runTarget;
  // One GET of /healthz on 127.0.0.1 at port: whether an answer of any status came within the time-out.
  std::function<bool(std::string_view port, std::chrono::milliseconds timeout)> probeHealth;
  std::function<void(Clock::duration)> sleep;
  std::function<Clock::time_point()> now;

  // The real ones.
  static Desktop system(ServiceConfig config);
};

inline constexpr platform::MessageKind mbInfo = platform::MessageKind::info;
inline constexpr platform::MessageKind mbError = platform::MessageKind::error;

// "-app restart" and "-app uninstall"; any other action does nothing and gives 2.
int runAppAction(Desktop& desktop, std::string_view action);

// A start without flags, not by the service manager: the installed program makes sure its service runs
// and opens the panel; any other copy says the program is not installed. The server never starts here.
int runFirstTimeSetup(Desktop& desktop);

// The port part of TESSALVINE_ADDR (default "0.0.0.0:8080"); "8080" when it has none.
std::string listenPort();
// "http://localhost:" followed by the port.
std::string panelURL(std::string_view port);

// Elevation: goOn when this process may do the work; otherwise the exit code to end with (0 when the
// elevated copy took over, 1 when elevation was refused).
struct Elevation {
  bool goOn = false;
  int exitCode = 0;
};
Elevation ensureAdmin(Desktop& desktop, const std::filesystem::path& executable,
                      const std::vector<std::string>& arguments);

// Starts the service through "<executable> -service start", then waits up to 20 s for the server.
void startService(Desktop& desktop, const std::filesystem::path& executable, std::string_view port);
// Asks the service to stop and waits until it has (at most 30 looks, 500 ms apart).
void stopService(Desktop& desktop);
// Until timeout has passed: one health request of at most 1 s; a failure waits 500 ms before the next.
void waitForServer(Desktop& desktop, std::string_view port, std::chrono::milliseconds timeout);

}  // namespace host
