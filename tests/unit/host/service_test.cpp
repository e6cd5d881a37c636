// The "-service" actions against a service manager kept in memory: the same on every system.
#include "host/service.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "unit/host/fake_service_manager.h"
#include "httpapi/auth/password.h"
#include "support/scoped_env.h"
#include "util/random.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testenv::ScopedEnv;

// The state in manager outlives each fake manager that is opened on it, so a test can prepare it
// before an action and inspect it afterwards.
class ServiceControl : public ::testing::Test {
protected:
  ServiceControl() : dir(fs::temp_directory_path() / ("vantelora-service-" + util::randomHex(8).value())) {
    // Only the base folder is made; "app" and "app/data" exist later only if an action creates
    // them.
    fs::create_directories(dir);
    config.executable = dir / "app" / "vantelora";
    config.workingDirectory = dir / "app";
    config.defaultCatalogPath = dir / "app" / "data" / "tessalvine.db";
  }
  ~ServiceControl() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Empties out first, so that after each call it holds the output of that action alone.
  util::Status control(std::string_view action) {
    out.str("");
    return host::controlService(config, action, fake::open(manager), out);
  }

  fs::path dir;
  host::ServiceConfig config;
  std::shared_ptr<fake::ServiceState> manager = std::make_shared<fake::ServiceState>();
  std::ostringstream out;
  // The three variables start unset, so values from the machine running the tests cannot slip into
  // the recorded environment.
  ScopedEnv data{"TESSALVINE_DATA", nullptr};
  ScopedEnv address{"TESSALVINE_ADDR", nullptr};
  ScopedEnv seed{"TESSALVINE_ADMIN_PASSWORD", nullptr};
};

// The cases share one installed service, so uninstall has to come last: it clears the installed
// flag, and a later action would fail. Restart is a stop followed by a start.
TEST_F(ServiceControl, ActionsReachTheManager) {
  manager->installed = true;
  struct Case {
    const char* action;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"start", {"start"}},
      {"stop", {"stop"}},
      {"restart", {"stop", "start"}},
      {"status", {"status"}},
      {"uninstall", {"uninstall"}},
  };
  for (const auto& c : cases) {
    manager->calls.clear();
    auto done = control(c.action);
    EXPECT_TRUE(done) << c.action << ": " << done.error().text();
    EXPECT_EQ(manager->calls, c.calls) << c.action;
  }
  EXPECT_FALSE(manager->installed);
}

// The output is a bare digit and a newline, 1 for running and 2 for stopped. When the state cannot
// be read, nothing is printed and the error carries the manager's text.
TEST_F(ServiceControl, StatusPrintsOneOrTwo) {
  manager->installed = true;
  manager->reports = {fake::running()};
  ASSERT_TRUE(control("status"));
  EXPECT_EQ(out.str(), "1\n");
  manager->reports = {fake::stopped()};
  ASSERT_TRUE(control("status"));
  EXPECT_EQ(out.str(), "2\n");

  // The fake uses up a refusal on the first matching call, so it affects only the next status.
  manager->refusal = {{"status", platform::ServiceError{"unknown service state 9"}}};
  auto unknown = control("status");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text(), "read service status: unknown service state 9");
  EXPECT_EQ(out.str(), "");
}

// Each message begins with the action asked for, even when an inner step failed: restart breaks at
// its stop but still says "restart service". The fake's "no such service" is replaced by a fixed
// text and can be recognised as ErrServiceNotInstalled. Action names are case-sensitive.
TEST_F(ServiceControl, ErrorsNameTheirCause) {
  struct Case {
    const char* action;
    bool installed;
    std::string error;
    bool notInstalled;
  };
  const Case cases[] = {
      {"foo", true, "unknown service action \"foo\"; use install, uninstall, start, stop, restart, or status", false},
      {"Start", true, "unknown service action \"Start\"; use install, uninstall, start, stop, restart, or status", false},
      {"status", false, "read service status: service is not installed", true},
      {"start", false, "start service: service is not installed", true},
      {"restart", false, "restart service: service is not installed", true},
      {"uninstall", false, "uninstall service: service is not installed", true},
      {"install", true, "install service: service VanteloraServidor is already installed", false},
  };
  for (const auto& c : cases) {
    manager->installed = c.installed;
    auto done = control(c.action);
    ASSERT_FALSE(done) << c.action;
    EXPECT_EQ(done.error().text(), c.error);
    EXPECT_EQ(done.error().is(host::ErrServiceNotInstalled), c.notInstalled) << c.action;
  }

  manager->installed = true;
  // An error other than "not installed" keeps the manager's own words.
  manager->refusal = {{"start", platform::ServiceError{"Access is denied."}}};
  auto refused = control("start");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "start service: Access is denied.");

  manager->calls.clear();
  // An empty program path is refused before the manager is asked anything, so the call list stays
  // empty.
  config.executable.clear();
  auto unconfigured = control("status");
  ASSERT_FALSE(unconfigured);
  EXPECT_TRUE(unconfigured.error().text().starts_with("configure service: ")) << unconfigured.error().text();
  EXPECT_TRUE(manager->calls.empty());
}

// The manager records the executable with "-service-run", its folder, the recovery and the environment
// (the database path made absolute, the seed password only as its hash); the data folder exists before
// the first start, the database does not.
TEST_F(ServiceControl, InstallRecordsTheServiceAndMakesTheDataFolder) {
  // The outer spaces here and in the password must be gone from what is recorded.
  ScopedEnv addr("TESSALVINE_ADDR", " 0.0.0.0:9090 ");
  ScopedEnv password("TESSALVINE_ADMIN_PASSWORD", " segredo1 ");
  ASSERT_TRUE(control("install"));
  ASSERT_TRUE(manager->recorded);
  const auto& d = *manager->recorded;
  EXPECT_EQ(d.name, "VanteloraServidor");
  EXPECT_EQ(d.displayName, "Vantelora Servidor");
  EXPECT_EQ(d.description, "Servidor web de consulta de precos para terminais de consulta.");
  EXPECT_EQ(d.executable, config.executable);
  EXPECT_EQ(d.arguments, std::vector<std::string>{"-service-run"});
  EXPECT_EQ(d.workingDirectory, config.workingDirectory);
  EXPECT_EQ(d.restartDelay, 5s);
  EXPECT_EQ(d.failureResetPeriod, 60s);
  // Exactly the three variables, and the checks below rely on their order: address, password,
  // data.
  ASSERT_EQ(d.environment.size(), 3u);
  EXPECT_EQ(d.environment[0], (std::pair<std::string, std::string>{"TESSALVINE_ADDR", "0.0.0.0:9090"}));
  EXPECT_EQ(d.environment[1].first, "TESSALVINE_ADMIN_PASSWORD");
  // The recorded value is a hash, so it is checked by verifying the trimmed password rather than
  // by comparing texts.
  EXPECT_TRUE(httpapi::verifyPassword(d.environment[1].second, "segredo1")) << d.environment[1].second;
  EXPECT_EQ(d.environment[2], (std::pair<std::string, std::string>{"TESSALVINE_DATA", config.defaultCatalogPath.string()}));

  EXPECT_TRUE(fs::is_directory(dir / "app" / "data"));
  EXPECT_FALSE(fs::exists(config.defaultCatalogPath));
}

// Blank variables count as unset and leave no entry, but the database path is recorded in every
// case. It comes from the variable, else from the default path, else from data/tessalvine.db under
// the current folder. A relative path is joined to the current folder, so rel/t.db becomes
// <cwd>/rel/t.db.
TEST_F(ServiceControl, EnvironmentRecordsWhatIsSet) {
  struct Case {
    const char* data;
    const char* address;
    const char* seed;
    fs::path defaultPath;
    std::vector<std::string> names;
    fs::path recordedData;
  };
  const fs::path cwd = fs::current_path();
  const fs::path relative = fs::path("rel") / "t.db";
  // Kept in a variable because the cases store only its c_str() pointer; the same holds for hashed
  // below.
  const std::string relativeText = relative.string();
  const fs::path installed = dir / "x" / "data" / "tessalvine.db";
  const std::string hashed = httpapi::hashPassword("kevor123").value();
  const Case cases[] = {
      {nullptr, nullptr, nullptr, installed, {"TESSALVINE_DATA"}, installed},
      {"  ", "  ", "  ", "", {"TESSALVINE_DATA"}, cwd / "data" / "tessalvine.db"},
      {relativeText.c_str(), "127.0.0.1:80", hashed.c_str(), installed,
       {"TESSALVINE_ADDR", "TESSALVINE_ADMIN_PASSWORD", "TESSALVINE_DATA"}, cwd / relative},
  };
  for (const auto& c : cases) {
    ScopedEnv d("TESSALVINE_DATA", c.data), a("TESSALVINE_ADDR", c.address), s("TESSALVINE_ADMIN_PASSWORD", c.seed);
    auto environment = host::serviceEnvironment(c.defaultPath);
    ASSERT_TRUE(environment);
    std::vector<std::string> names;
    for (const auto& [name, value] : *environment) {
      names.push_back(name);
      if (name == "TESSALVINE_DATA") {
        EXPECT_EQ(value, c.recordedData.string());
      }
      if (name == "TESSALVINE_ADMIN_PASSWORD") {
        // Hashing it a second time would make the original password fail to verify.
        EXPECT_EQ(value, hashed) << "a hash is copied unchanged";
      }
    }
    EXPECT_EQ(names, c.names) << (c.data ? c.data : "(unset)");
  }
}

TEST_F(ServiceControl, InstallReportsDataFolderThatCannotBeCreated) {
  // A plain file stands where a folder is needed, so the data folder below it cannot be created.
  std::ofstream(dir / "file") << "x";
  ScopedEnv d("TESSALVINE_DATA", (dir / "file" / "data" / "t.db").string().c_str());
  auto done = control("install");
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().text().starts_with("create catalog directory: ")) << done.error().text();
  // The folder is made before the service is registered, so a failure there leaves no service
  // behind.
  EXPECT_FALSE(manager->installed);
}

}  // namespace
