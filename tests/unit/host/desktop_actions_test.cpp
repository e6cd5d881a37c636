// The desktop actions and the double-click path, with every platform call recorded by a fake: no
// display, browser, elevation prompt, child process or service manager is touched.
#include "host/desktop_actions.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include "util/random.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class DesktopActions : public ::testing::Test {
protected:
  DesktopActions() : dir(fs::temp_directory_path() / ("vantelora-desktop-" + util::randomHex(8).value())) {
    fs::create_directories(dir / "units");
    fs::create_directories(dir / "opt");
    unsetenv("TESSALVINE_ADDR");
    d.installedExecutable = dir / "opt" / "vantelora";
    d.config.executable = d.installedExecutable;
    d.service.unitDirectory = dir / "units";
    d.service.run = [this](const std::vector<std::string>& argv) {
      std::string verb = argv.at(1);
      events.push_back("systemctl " + verb);
      if (verb == "is-active") {
        std::string state = states.empty() ? "inactive" : states.front();
        if (states.size() > 1) states.erase(states.begin());
        return platform::CommandOutcome{true, state == "active" ? 0 : 3, state + "\n", ""};
      }
      return platform::CommandOutcome{true, 0, "", ""};
    };
    d.executablePath = [this]() -> std::optional<fs::path> { return executable; };
    d.isElevated = [this] { return elevated; };
    d.relaunchElevated = [this](const fs::path& exe, const std::vector<std::string>& args, const fs::path& cwd) {
      events.push_back("elevate " + exe.string() + " " + args.at(0) + " in " + cwd.string());
      return acceptElevation;
    };
    d.messageBox = [this](std::string_view text, platform::MessageKind kind) {
      events.push_back(std::string(kind == platform::MessageKind::error ? "error: " : "info: ") + std::string(text));
    };
    d.openBrowser = [this](const std::string& url) { events.push_back("browser " + url); };
    d.startDetached = [this](const std::vector<std::string>& argv) {
      events.push_back("detached " + argv.at(0));
      return true;
    };
    d.runTarget = [this](const std::vector<std::string>& argv) -> util::Status {
      std::string line = "run";
      for (const auto& a : argv) line += " " + a;
      events.push_back(line);
      if (!childFailure.empty()) return util::Error(childFailure);
      return {};
    };
    d.probeHealth = [this](std::string_view port, std::chrono::milliseconds timeout) {
      events.push_back("probe " + std::string(port));
      EXPECT_EQ(timeout, 1s);
      clock += answerAfter;
      return ++probes >= answeringProbe;
    };
    d.sleep = [this](host::Desktop::Clock::duration pause) { clock += pause; };
    d.now = [this] { return clock; };
  }
  ~DesktopActions() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
    unsetenv("TESSALVINE_ADDR");
  }

  void installService() { std::ofstream(dir / "units" / "VanteloraServidor.service") << "[Unit]\n"; }

  fs::path dir;
  host::Desktop d;
  std::optional<fs::path> executable = dir / "opt" / "vantelora";
  bool elevated = true;
  bool acceptElevation = true;
  std::vector<std::string> states;  // successive answers of is-active; the last one repeats
  std::string childFailure;
  int probes = 0;
  int answeringProbe = 1;
  host::Desktop::Clock::duration answerAfter = 0s;
  host::Desktop::Clock::time_point clock{};
  std::vector<std::string> events;
};

using Events = std::vector<std::string>;

TEST_F(DesktopActions, AppActions) {
  const std::string exe = (dir / "opt" / "vantelora").string();
  struct Case {
    std::string action;
    bool elevated;
    bool accept;
    bool uninstaller;
    int exitCode;
    Events events;
  };
  const std::string refused = "error: Esta ação precisa de permissão de administrador.";
  const Case cases[] = {
      {"restart", true, true, false, 0,
       {"systemctl stop", "systemctl is-active", "run " + exe + " -service start", "probe 8080"}},
      {"restart", false, true, false, 0, {"elevate " + exe + " -app restart in " + (dir / "opt").string()}},
      {"restart", false, false, false, 1, {"elevate " + exe + " -app restart in " + (dir / "opt").string(), refused}},
      {"uninstall", false, true, true, 0, {"detached " + (dir / "opt" / "uninstall").string()}},
      {"uninstall", false, true, false, 0,
       {"info: Para remover o Vantelora, use Configurações > Aplicativos instalados."}},
      {"remove", true, true, true, 2, {}},
      {"finish-install", true, true, true, 2, {}},
      {"RESTART", true, true, true, 2, {}},
      {"", true, true, true, 2, {}},
  };
  installService();
  for (const auto& c : cases) {
    events.clear();
    elevated = c.elevated;
    acceptElevation = c.accept;
    if (c.uninstaller) std::ofstream(dir / "opt" / "uninstall") << "#!/bin/sh\n";
    else fs::remove(dir / "opt" / "uninstall");
    EXPECT_EQ(host::runAppAction(d, c.action), c.exitCode) << c.action;
    EXPECT_EQ(events, c.events) << c.action << " elevated=" << c.elevated << " accept=" << c.accept;
  }

  executable.reset();
  events.clear();
  EXPECT_EQ(host::runAppAction(d, "restart"), 1);
  EXPECT_TRUE(events.empty());
}

TEST_F(DesktopActions, DoubleClick) {
  const std::string exe = (dir / "opt" / "vantelora").string();
  const std::string notInstalled =
      "info: O Vantelora ainda não está instalado neste computador.\n\n"
      "Execute o programa de instalação \"Vantelora-Setup.exe\" e siga as telas (Avançar → Concluir).";
  struct Case {
    std::string name;
    fs::path executable;
    bool installed;
    std::string state;
    bool elevated;
    bool accept;
    int exitCode;
    Events events;
  };
  const Case cases[] = {
      {"copy elsewhere, service installed", dir / "Downloads" / "vantelora", true, "active", true, true, 0, {notInstalled}},
      {"installed program, no service", exe, false, "active", true, true, 0, {notInstalled}},
      {"running: only the panel, no elevation", exe, true, "active", false, false, 0,
       {"systemctl is-active", "browser http://localhost:9090"}},
      {"letter case of the path does not matter", dir / "OPT" / "Vantelora", true, "active", false, false, 0,
       {"systemctl is-active", "browser http://localhost:9090"}},
      {"stopped, elevated", exe, true, "inactive", true, true, 0,
       {"systemctl is-active", "run " + exe + " -service start", "probe 9090", "browser http://localhost:9090"}},
      {"stopped, elevation accepted", exe, true, "failed", false, true, 0,
       {"systemctl is-active", "elevate " + exe + " -app restart in " + (dir / "opt").string()}},
      {"stopped, elevation declined", exe, true, "inactive", false, false, 1,
       {"systemctl is-active", "elevate " + exe + " -app restart in " + (dir / "opt").string(),
        "error: Esta ação precisa de permissão de administrador."}},
  };
  setenv("TESSALVINE_ADDR", "0.0.0.0:9090", 1);
  for (const auto& c : cases) {
    events.clear();
    probes = 0;
    executable = c.executable;
    states = {c.state};
    elevated = c.elevated;
    acceptElevation = c.accept;
    fs::remove(dir / "units" / "VanteloraServidor.service");
    if (c.installed) installService();
    EXPECT_EQ(host::runFirstTimeSetup(d), c.exitCode) << c.name;
    EXPECT_EQ(events, c.events) << c.name;
  }
}

// A child that fails says how; the wait for the server is skipped.
TEST_F(DesktopActions, FailedStartShowsChildStatus) {
  childFailure = "exit status 1";
  host::startService(d, dir / "opt" / "vantelora", "8080");
  EXPECT_EQ(events, (Events{"run " + (dir / "opt" / "vantelora").string() + " -service start",
                            "error: Não foi possível iniciar o Vantelora.\n\nexit status 1"}));
}

TEST_F(DesktopActions, StopWaitsAtMostThirtyLooks) {
  installService();
  states = {"active", "active", "deactivating"};
  host::stopService(d);
  EXPECT_EQ(events, (Events{"systemctl stop", "systemctl is-active", "systemctl is-active", "systemctl is-active"}));
  EXPECT_EQ(clock.time_since_epoch(), 1s);

  events.clear();
  clock = {};
  states = {"active"};
  host::stopService(d);
  EXPECT_EQ(events.size(), 31u);
  EXPECT_EQ(clock.time_since_epoch(), 15s);

  events.clear();
  fs::remove(dir / "units" / "VanteloraServidor.service");
  host::stopService(d);
  EXPECT_TRUE(events.empty()) << "nothing to stop, no wait";
}

TEST_F(DesktopActions, WaitForServerEndsAtFirstAnswerOrTimeOut) {
  answeringProbe = 4;
  host::waitForServer(d, "8080", 20s);
  EXPECT_EQ(probes, 4);
  EXPECT_EQ(clock.time_since_epoch(), 1500ms);

  // Each failed request takes its full second, then 500 ms: 14 tries fit in 20 s.
  probes = 0;
  clock = {};
  answeringProbe = 1000;
  answerAfter = 1s;
  host::waitForServer(d, "8080", 20s);
  EXPECT_EQ(probes, 14);
}

TEST(ListenPort, FromTheAddress) {
  struct Case {
    const char* address;
    std::string port;
  };
  const Case cases[] = {{nullptr, "8080"},         {"0.0.0.0:9090", "9090"}, {"  :7000 ", "7000"},
                        {"[::1]:81", "81"},        {"localhost", "8080"},    {"host:", "8080"},
                        {"127.0.0.1:http", "http"}};
  for (const auto& c : cases) {
    if (c.address != nullptr) setenv("TESSALVINE_ADDR", c.address, 1);
    else unsetenv("TESSALVINE_ADDR");
    EXPECT_EQ(host::listenPort(), c.port) << (c.address ? c.address : "(unset)");
  }
  unsetenv("TESSALVINE_ADDR");
  EXPECT_EQ(host::panelURL("9090"), "http://localhost:9090");
}

// The real probe: an answer of any status counts; a closed port, a silent peer and a bad port do not.
TEST(HttpAnswers, AnyStatusCounts) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::string port = std::to_string(ntohs(address.sin_port));

  std::string request;
  std::thread server([&] {
    int peer = accept(listener, nullptr, nullptr);
    char buffer[512];
    ssize_t n = read(peer, buffer, sizeof buffer);
    if (n > 0) request.assign(buffer, static_cast<size_t>(n));
    std::string answer = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n";
    (void)!write(peer, answer.data(), answer.size());
    close(peer);
  });
  EXPECT_TRUE(platform::httpAnswers(port, "/healthz", 5s));
  server.join();
  EXPECT_TRUE(request.starts_with("GET /healthz HTTP/1.1\r\n")) << request;

  // Accepted by the kernel but never answered: the time-out ends it.
  EXPECT_FALSE(platform::httpAnswers(port, "/healthz", 200ms));
  close(listener);
  EXPECT_FALSE(platform::httpAnswers(port, "/healthz", 5s));
  EXPECT_FALSE(platform::httpAnswers("http", "/healthz", 5s));
}

}  // namespace
