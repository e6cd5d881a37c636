/*
 * Carries out what the shortcuts and a double-click ask for, through the calls held in a Desktop.
 * Both entry points find the running program's path first and end with 1 when it is unknown. Work
 * on the service then passes through ensureAdmin, which may hand the whole job to an elevated
 * copy; the caller has to return at once when goOn is false, or both processes would act. Starting
 * goes through the program's own "-service start", while stopping and reading the state use the
 * service manager directly.
 */
#include "host/desktop_actions.h"

#include <fmt/format.h>

#include <thread>

#include "host/environment.h"
#include "platform/command.h"
#include "util/hostport.h"
#include "util/text.h"

namespace host {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view notInstalledText =
    "O Vantelora ainda não está instalado neste computador.\n\n"
    "Execute o programa de instalação \"Vantelora-Setup.exe\" e siga as telas (Avançar → Concluir).";
constexpr std::string_view uninstallHint = "Para remover o Vantelora, use Configurações > Aplicativos instalados.";
constexpr std::string_view elevationRefused = "Esta ação precisa de permissão de administrador.";
constexpr std::string_view startFailed = "Não foi possível iniciar o Vantelora.\n\n";

// Two arguments: the elevated copy reads "-app" and its value like any command line.
const std::vector<std::string> restartArguments = {"-app", "restart"};

constexpr auto serverWait = 20s;
// With 500 ms between looks this allows about 15 s of pauses (30 × 0.5 s), plus the time the
// status queries take.
constexpr int stopLooks = 30;
constexpr auto stopLookInterval = 500ms;

// The installed program, whatever the letter case of the path it was started by.
bool isInstalledCopy(const fs::path& executable, const fs::path& installed) {
  // Compares the path text only, without asking the disk, so a link to the installed program
  // counts as another copy. Letter case is ignored for ASCII letters alone.
  return util::equalFoldASCII(executable.lexically_normal().string(), installed.lexically_normal().string());
}

}  // namespace

// Fills every function member. The actions call them without testing them first, so a new member
// has to be set here as well.
Desktop Desktop::system(ServiceConfig config) {
  Desktop d;
  d.config = std::move(config);
  d.openService = platform::systemServiceManager;
  d.installed = platform::installedLayout();
  d.executablePath = platform::executablePath;
  d.isElevated = platform::isElevated;
  d.relaunchElevated = platform::relaunchElevated;
  d.messageBox = platform::messageBox;
  d.openBrowser = platform::openBrowser;
  d.openProgram = platform::openProgram;
  d.runTarget = [](const std::vector<std::string>& argv) -> util::Status {
    auto ran = platform::runCommand(argv);
    if (!ran.ok()) return util::Error(ran.failure);
    return {};
  };
  d.probeHealth = [](std::string_view port, std::chrono::milliseconds timeout) {
    return platform::httpAnswers(port, "/healthz", timeout);
  };
  d.sleep = [](Clock::duration pause) { std::this_thread::sleep_for(pause); };
  d.now = Clock::now;
  return d;
}

std::string listenPort() {
  std::string address = envOrDefault("TESSALVINE_ADDR", defaultAddress);
  std::string_view host, port;
  if (!util::splitHostPort(address, host, port) || port.empty()) return "8080";
  // The port is only a view, so its text is copied into the result before the local address ends.
  return std::string(port);
}

std::string panelURL(std::string_view port) { return fmt::format("http://localhost:{}", port); }

Elevation ensureAdmin(Desktop& desktop, const fs::path& executable, const std::vector<std::string>& arguments) {
  if (desktop.isElevated()) return {true, 0};
  // Exit code 0 means only that the elevated copy was started; its own result is not known here.
  if (desktop.relaunchElevated(executable, arguments, executable.parent_path())) return {false, 0};
  desktop.messageBox(elevationRefused, mbError);
  return {false, 1};
}

void startService(Desktop& desktop, const fs::path& executable, std::string_view port) {
  if (auto ran = desktop.runTarget({executable.string(), "-service", "start"}); !ran) {
    desktop.messageBox(std::string(startFailed) + ran.error().text(), mbError);
    // Returns without polling, so a failed start does not also cost the 20 s wait.
    return;
  }
  waitForServer(desktop, port, serverWait);
}

void stopService(Desktop& desktop) {
  auto service = newService(desktop.config, desktop.openService);
  if (!service) return;
  // The result is dropped because the looks below decide: a service already stopped ends the loop
  // at the first look, without a pause.
  static_cast<void>((*service)->stop());
  for (int i = 0; i < stopLooks; ++i) {
    auto report = (*service)->status();
    // An unreadable status ends the wait too, since further looks might never show the service as
    // stopped.
    if (report.error || report.status == platform::ServiceStatus::stopped) return;
    desktop.sleep(stopLookInterval);
  }
}

void waitForServer(Desktop& desktop, std::string_view port, std::chrono::milliseconds timeout) {
  auto deadline = desktop.now() + timeout;
  // The deadline is tested only between rounds: a probe begun at 19.9 s may take 1 s and be
  // followed by the 500 ms pause, so a 20 s wait can end near 21.4 s.
  while (desktop.now() < deadline) {
    if (desktop.probeHealth(port, 1s)) return;
    desktop.sleep(500ms);
  }
}

int runAppAction(Desktop& desktop, std::string_view action) {
  auto executable = desktop.executablePath();
  if (!executable) return 1;
  if (action == "restart") {
    auto elevation = ensureAdmin(desktop, *executable, restartArguments);
    if (!elevation.goOn) return elevation.exitCode;
    stopService(desktop);
    startService(desktop, *executable, listenPort());
    return 0;
  }
  if (action == "uninstall") {
    fs::path uninstaller = executable->parent_path() / desktop.installed.uninstallerName;
    std::error_code ec;
    // The status call runs before ec is read. A path that cannot be examined is treated like a
    // missing uninstaller and leads to the hint.
    if (fs::status(uninstaller, ec).type() != fs::file_type::not_found && !ec) {
      static_cast<void>(desktop.openProgram(uninstaller));
    } else {
      desktop.messageBox(uninstallHint, mbInfo);
    }
    return 0;
  }
  return 2;
}

int runFirstTimeSetup(Desktop& desktop) {
  auto executable = desktop.executablePath();
  if (!executable) return 1;
  std::string port = listenPort();
  if (isInstalledCopy(*executable, desktop.installed.executable)) {
    int state = serviceState(desktop.config, desktop.openService);
    // State 0 covers a missing service and an unreadable one; both fall through to the message
    // below.
    if (state != 0) {
      if (state != 1) {
        // The elevated copy gets "-app restart", which for a service that is not running comes
        // down to a start.
        auto elevation = ensureAdmin(desktop, *executable, restartArguments);
        if (!elevation.goOn) return elevation.exitCode;
        startService(desktop, *executable, port);
      }
      desktop.openBrowser(panelURL(port));
      return 0;
    }
  }
  desktop.messageBox(notInstalledText, mbInfo);
  return 0;
}

}  // namespace host
