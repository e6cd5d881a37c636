// The desktop actions and the double-click path, with every platform call recorded by a fake: no
// display, browser, elevation prompt, child process or service manager is touched.
#include "host/desktop_actions.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "unit/host/fake_service_manager.h"
#include "support/scoped_env.h"
#include "util/random.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testenv::ScopedEnv;

// One events list takes entries from the different callbacks, so a test compares the full order of
// actions across the service manager, message boxes, browser and child processes. Elevation state,
// the program path, pauses and clock reads leave no entry. Time moves only when d.sleep or
// d.probeHealth adds to clock, so a wait of many seconds runs at once and can be measured exactly.
class DesktopActions : public ::testing::Test {
protected:
  // The random suffix gives each test its own folder. The lambdas set here capture this, so d must
  // not be used after the fixture is gone. Only "opt" is created; the program file itself never
  // exists, only its path is compared and printed.
  DesktopActions() : dir(fs::temp_directory_path() / ("vantelora-desktop-" + util::randomHex(8).value())) {
    fs::create_directories(dir / "opt");
    d.installed = {dir / "opt" / "vantelora", "uninstall"};
    d.config.executable = d.installed.executable;
    d.openService = fake::open(manager);
    // Manager calls get the prefix "service " and land in the same list as the other actions,
    // which lets a test check that a stop comes before a start.
    manager->onCall = [this](const std::string& action) { events.push_back("service " + action); };
    d.executablePath = [this]() -> std::optional<fs::path> { return executable; };
    d.isElevated = [this] { return elevated; };
    // The entry reads "elevate <exe> [-app] [restart] in <folder>": the brackets show where one
    // argument ends and the next begins. The result stands for the user's answer to the prompt.
    d.relaunchElevated = [this](const fs::path& exe, const std::vector<std::string>& args, const fs::path& cwd) {
      std::string line = "elevate " + exe.string();
      for (const auto& a : args) line += " [" + a + "]";
      events.push_back(line + " in " + cwd.string());
      return acceptElevation;
    };
    d.messageBox = [this](std::string_view text, platform::MessageKind kind) {
      events.push_back(std::string(kind == platform::MessageKind::error ? "error: " : "info: ") + std::string(text));
    };
    d.openBrowser = [this](const std::string& url) { events.push_back("browser " + url); };
    d.openProgram = [this](const fs::path& program) {
      events.push_back("open " + program.string());
      return true;
    };
    d.runTarget = [this](const std::vector<std::string>& argv) -> util::Status {
      std::string line = "run";
      for (const auto& a : argv) line += " " + a;
      events.push_back(line);
      if (!childFailure.empty()) return util::Error(childFailure);
      return {};
    };
    // The clock advances by answerAfter before the result is given, as a slow request would. The
    // counter is raised first, so answeringProbe = 1 means the very first probe succeeds, and so
    // do the later ones.
    d.probeHealth = [this](std::string_view port, std::chrono::milliseconds timeout) {
      events.push_back("probe " + std::string(port));
      EXPECT_EQ(timeout, 1s);
      clock += answerAfter;
      return ++probes >= answeringProbe;
    };
    // A pause adds its length to the clock instead of sleeping; d.now reads that same clock, so
    // time limits still expire.
    d.sleep = [this](host::Desktop::Clock::duration pause) { clock += pause; };
    d.now = [this] { return clock; };
  }
  ~DesktopActions() override {
    // The error_code overload keeps a failed cleanup from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  void installService() { manager->installed = true; }

  fs::path dir;
  host::Desktop d;
  std::shared_ptr<fake::ServiceState> manager = std::make_shared<fake::ServiceState>();
  // The initializer reads dir, so this member must stay declared after it.
  std::optional<fs::path> executable = dir / "opt" / "vantelora";
  bool elevated = true;
  bool acceptElevation = true;
  // A null value leaves the variable unset while the test runs, so the port falls back to 8080
  // whatever the machine's own environment holds.
  ScopedEnv address{"TESSALVINE_ADDR", nullptr};
  std::string childFailure;
  int probes = 0;
  // Counted from 1: the number of the first probe that gets an answer.
  int answeringProbe = 1;
  host::Desktop::Clock::duration answerAfter = 0s;
  host::Desktop::Clock::time_point clock{};
  std::vector<std::string> events;
};

using Events = std::vector<std::string>;

// Without elevation a restart only relaunches the program with the same action and leaves the work
// to that copy; a declined prompt gives exit code 1 and an error box. Uninstall asks for no
// elevation here, even when not elevated. An unknown action, including one in other letter case,
// gives 2 and touches nothing.
TEST_F(DesktopActions, AppActions) {
  const std::string exe = (dir / "opt" / "vantelora").string();
  const std::string elevate = "elevate " + exe + " [-app] [restart] in " + (dir / "opt").string();
  struct Case {
    std::string action;
    bool elevated;
    bool accept;
    // Whether the uninstaller file exists beside the program; without it the user gets a hint
    // instead.
    bool uninstaller;
    int exitCode;
    Events events;
  };
  const std::string refused = "error: Esta ação precisa de permissão de administrador.";
  const Case cases[] = {
      {"restart", true, true, false, 0,
       {"service stop", "service status", "run " + exe + " -service start", "probe 8080"}},
      {"restart", false, true, false, 0, {elevate}},
      {"restart", false, false, false, 1, {elevate, refused}},
      {"uninstall", false, true, true, 0, {"open " + (dir / "opt" / "uninstall").string()}},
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
    // The cases share one folder, so the file is made or removed each time. The temporary stream
    // closes at the end of the statement, before the action looks for the file.
    if (c.uninstaller) std::ofstream(dir / "opt" / "uninstall") << "#!/bin/sh\n";
    else fs::remove(dir / "opt" / "uninstall");
    EXPECT_EQ(host::runAppAction(d, c.action), c.exitCode) << c.action;
    EXPECT_EQ(events, c.events) << c.action << " elevated=" << c.elevated << " accept=" << c.accept;
  }

  // With no known program path a restart must fail before it stops the service, otherwise the
  // service would be left down with nothing to start it again.
  executable.reset();
  events.clear();
  EXPECT_EQ(host::runAppAction(d, "restart"), 1);
  EXPECT_TRUE(events.empty());
}

// The program's own path is compared with the installed one first, so a copy elsewhere gets the
// hint without a look at the service. A running service needs only the browser, and no elevation.
// A stopped one is started and probed before the browser opens, or handed to an elevated copy, in
// which case this process opens no browser.
TEST_F(DesktopActions, DoubleClick) {
  const std::string exe = (dir / "opt" / "vantelora").string();
  const std::string elevate = "elevate " + exe + " [-app] [restart] in " + (dir / "opt").string();
  const std::string notInstalled =
      "info: O Vantelora ainda não está instalado neste computador.\n\n"
      "Execute o programa de instalação \"Vantelora-Setup.exe\" e siga as telas (Avançar → Concluir).";
  struct Case {
    std::string name;
    fs::path executable;
    bool installed;
    platform::ServiceStatusReport state;
    bool elevated;
    bool accept;
    int exitCode;
    Events events;
  };
  const Case cases[] = {
      {"copy elsewhere, service installed", dir / "Downloads" / "vantelora", true, fake::running(), true, true, 0,
       {notInstalled}},
      {"installed program, no service", exe, false, fake::running(), true, true, 0, {"service status", notInstalled}},
      {"running: only the panel, no elevation", exe, true, fake::running(), false, false, 0,
       {"service status", "browser http://localhost:9090"}},
      {"letter case and dots of the path do not matter", dir / "OPT" / "." / "Vantelora", true, fake::running(), false,
       false, 0, {"service status", "browser http://localhost:9090"}},
      {"stopped, elevated", exe, true, fake::stopped(), true, true, 0,
       {"service status", "run " + exe + " -service start", "probe 9090", "browser http://localhost:9090"}},
      {"stopped, elevation accepted", exe, true, fake::stopped(), false, true, 0, {"service status", elevate}},
      {"stopped, elevation declined", exe, true, fake::stopped(), false, false, 1,
       {"service status", elevate, "error: Esta ação precisa de permissão de administrador."}},
  };
  ScopedEnv port("TESSALVINE_ADDR", "0.0.0.0:9090");
  for (const auto& c : cases) {
    events.clear();
    probes = 0;
    executable = c.executable;
    manager->reports = {c.state};
    manager->installed = c.installed;
    elevated = c.elevated;
    acceptElevation = c.accept;
    EXPECT_EQ(host::runFirstTimeSetup(d), c.exitCode) << c.name;
    EXPECT_EQ(events, c.events) << c.name;
  }
}

// A child that fails says how; the wait for the server is skipped.
TEST_F(DesktopActions, FailedStartShowsChildStatus) {
  // A non-empty text makes d.runTarget return it as an error, and it must reach the user after the
  // blank line in the box.
  childFailure = "exit status 1";
  host::startService(d, dir / "opt" / "vantelora", "8080");
  EXPECT_EQ(events, (Events{"run " + (dir / "opt" / "vantelora").string() + " -service start",
                            "error: Não foi possível iniciar o Vantelora.\n\nexit status 1"}));
}

TEST_F(DesktopActions, StopWaitsAtMostThirtyLooks) {
  installService();
  // The fake hands these out one per look and then repeats the last.
  manager->reports = {fake::running(), fake::running(), fake::stopped()};
  host::stopService(d);
  EXPECT_EQ(events, (Events{"service stop", "service status", "service status", "service status"}));
  // Two looks find the service running and each is followed by a 500 ms pause; the third finds it
  // stopped and returns without pausing.
  EXPECT_EQ(clock.time_since_epoch(), 1s);

  events.clear();
  clock = {};
  manager->reports = {fake::running()};
  host::stopService(d);
  // One stop and 30 looks. Each look is followed by 500 ms, the last included, so 30 × 500 ms
  // gives the 15 s below.
  EXPECT_EQ(events.size(), 31u);
  EXPECT_EQ(clock.time_since_epoch(), 15s);

  // Not installed: the stop is refused and the first look fails, so nothing is waited for.
  events.clear();
  clock = {};
  manager->installed = false;
  host::stopService(d);
  EXPECT_EQ(events, (Events{"service stop", "service status"}));
  EXPECT_EQ(clock.time_since_epoch(), 0s);
}

TEST_F(DesktopActions, WaitForServerEndsAtFirstAnswerOrTimeOut) {
  answeringProbe = 4;
  host::waitForServer(d, "8080", 20s);
  EXPECT_EQ(probes, 4);
  // Three failed probes, each followed by 500 ms; the fourth answers, and no pause follows it.
  EXPECT_EQ(clock.time_since_epoch(), 1500ms);

  // Each failed request takes its full second, then 500 ms: 14 tries fit in 20 s.
  probes = 0;
  clock = {};
  // Far more probes than the time limit allows, so only the limit can end the wait.
  answeringProbe = 1000;
  answerAfter = 1s;
  host::waitForServer(d, "8080", 20s);
  // The fourteenth try starts at 13 × 1.5 s = 19.5 s, still inside the limit; a fifteenth would
  // start at 21 s.
  EXPECT_EQ(probes, 14);
}

TEST(ListenPort, FromTheAddress) {
  struct Case {
    const char* address;
    std::string port;
  };
  // The port is the text after the last colon, with outer spaces removed, so the colons inside
  // [::1] do no harm. An unset address, one without a colon and one with nothing after it give
  // 8080. The port is not checked to be a number: "http" comes back as it is.
  const Case cases[] = {{nullptr, "8080"},         {"0.0.0.0:9090", "9090"}, {"  :7000 ", "7000"},
                        {"[::1]:81", "81"},        {"localhost", "8080"},    {"host:", "8080"},
                        {"127.0.0.1:http", "http"}};
  for (const auto& c : cases) {
    ScopedEnv address("TESSALVINE_ADDR", c.address);
    EXPECT_EQ(host::listenPort(), c.port) << (c.address ? c.address : "(unset)");
  }
  EXPECT_EQ(host::panelURL("9090"), "http://localhost:9090");
}

// The real probe: an answer of any status counts; a silent peer, a closed port and a bad port do not.
TEST(HttpAnswers, AnyStatusCounts) {
  namespace asio = boost::asio;
  using asio::ip::tcp;
  asio::io_context io;
  // Port 0 lets the system pick a free one, which is read back for the probe.
  tcp::acceptor listener(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  const std::string port = std::to_string(listener.local_endpoint().port());

  std::string request;
  // The thread serves a single connection and ends. Reading and writing report through ec, because
  // an exception that leaves a thread's function would end the whole test program.
  std::thread server([&] {
    tcp::socket peer = listener.accept();
    asio::streambuf received;
    boost::system::error_code ec;
    asio::read_until(peer, received, "\r\n\r\n", ec);
    request.assign(asio::buffers_begin(received.data()), asio::buffers_end(received.data()));
    asio::write(peer, asio::buffer(std::string("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n")), ec);
  });
  EXPECT_TRUE(platform::httpAnswers(port, "/healthz", 5s));
  // The thread writes request, so it must have ended before the text is read here.
  server.join();
  EXPECT_TRUE(request.starts_with("GET /healthz HTTP/1.1\r\n")) << request;

  // Connected through the listener's backlog but never answered: the time-out ends it.
  EXPECT_FALSE(platform::httpAnswers(port, "/healthz", 300ms));
  listener.close();
  EXPECT_FALSE(platform::httpAnswers(port, "/healthz", 5s));
  // A service name is refused as a port, though host::listenPort can return one.
  EXPECT_FALSE(platform::httpAnswers("http", "/healthz", 5s));
}

}  // namespace
