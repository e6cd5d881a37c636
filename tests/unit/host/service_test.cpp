// Service control through the systemd binding, with systemctl replaced by a recorder and the unit folder
// in a temporary directory.
#include "host/service.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "httpapi/auth/password.h"
#include "platform/command.h"
#include "util/random.h"

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Sets or clears a variable for one test and puts the old value back afterwards.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  const char* name_;
  std::optional<std::string> old_;
};

class ServiceControl : public ::testing::Test {
protected:
  ServiceControl() : dir(fs::temp_directory_path() / ("vantelora-service-" + util::randomHex(8).value())) {
    fs::create_directories(dir / "units");
    config.executable = dir / "opt" / "vantelora";
    config.workingDirectory = dir / "opt";
    config.defaultCatalogPath = dir / "opt" / "data" / "tessalvine.db";
    where.unitDirectory = dir / "units";
    where.run = [this](const std::vector<std::string>& argv) {
      std::string line;
      for (const auto& a : argv) line += (line.empty() ? "" : " ") + a;
      calls.push_back(line);
      auto answer = answers.find(line);
      return answer != answers.end() ? answer->second : platform::CommandOutcome{true, 0, "", ""};
    };
  }
  ~ServiceControl() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  util::Status control(std::string_view action) {
    out.str("");
    return host::controlService(config, action, where, out);
  }
  fs::path unit() const { return dir / "units" / "VanteloraServidor.service"; }
  void installUnit() { std::ofstream(unit()) << "[Unit]\n"; }

  fs::path dir;
  host::ServiceConfig config;
  host::ServicePlatform where;
  std::vector<std::string> calls;
  std::map<std::string, platform::CommandOutcome> answers;
  std::ostringstream out;
  ScopedEnv data{"TESSALVINE_DATA", nullptr};
  ScopedEnv address{"TESSALVINE_ADDR", nullptr};
  ScopedEnv seed{"TESSALVINE_ADMIN_PASSWORD", nullptr};
};

const platform::CommandOutcome exitStatus(int code, std::string output) {
  return {true, code, std::move(output), "exit status " + std::to_string(code)};
}

TEST_F(ServiceControl, ActionsDriveSystemctl) {
  installUnit();
  struct Case {
    const char* action;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"start", {"systemctl start VanteloraServidor.service"}},
      {"stop", {"systemctl stop VanteloraServidor.service"}},
      {"restart", {"systemctl stop VanteloraServidor.service", "systemctl start VanteloraServidor.service"}},
      {"uninstall",
       {"systemctl disable VanteloraServidor.service", "systemctl daemon-reload"}},
  };
  for (const auto& c : cases) {
    calls.clear();
    auto done = control(c.action);
    EXPECT_TRUE(done) << c.action << ": " << done.error().text();
    EXPECT_EQ(calls, c.calls) << c.action;
  }
  EXPECT_FALSE(fs::exists(unit()));
}

TEST_F(ServiceControl, StatusPrintsOneOrTwo) {
  installUnit();
  struct Case {
    platform::CommandOutcome answer;
    std::string printed;
    std::string error;
  };
  const Case cases[] = {
      {{true, 0, "active\n", ""}, "1\n", ""},
      {exitStatus(3, "activating\n"), "1\n", ""},
      {exitStatus(3, "inactive\n"), "2\n", ""},
      {exitStatus(3, "deactivating\n"), "2\n", ""},
      {exitStatus(3, "failed\n"), "2\n", ""},
      {exitStatus(4, "maintenance\n"), "", "read service status: systemctl is-active VanteloraServidor.service: "
                                           "exit status 4: maintenance"},
      {{false, -1, "", "start systemctl: No such file or directory"}, "",
       "read service status: systemctl is-active VanteloraServidor.service: start systemctl: No such file or directory"},
  };
  for (const auto& c : cases) {
    answers["systemctl is-active VanteloraServidor.service"] = c.answer;
    auto done = control("status");
    EXPECT_EQ(out.str(), c.printed) << c.answer.output;
    EXPECT_EQ(done ? "" : done.error().text(), c.error) << c.answer.output;
  }
}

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
      {"uninstall", false, "uninstall service: service is not installed", true},
      {"install", true, "install service: service VanteloraServidor is already installed", false},
  };
  for (const auto& c : cases) {
    fs::remove(unit());
    if (c.installed) installUnit();
    calls.clear();
    auto done = control(c.action);
    ASSERT_FALSE(done) << c.action;
    EXPECT_EQ(done.error().text(), c.error);
    EXPECT_EQ(done.error().is(host::ErrServiceNotInstalled), c.notInstalled) << c.action;
    EXPECT_TRUE(calls.empty()) << c.action << ": " << calls.front();
  }

  installUnit();
  answers["systemctl start VanteloraServidor.service"] = exitStatus(1, "Job failed. See journal.\n");
  auto refused = control("start");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "start service: systemctl start VanteloraServidor.service: exit status 1: Job failed. See journal.");

  config.executable.clear();
  auto unconfigured = control("status");
  ASSERT_FALSE(unconfigured);
  EXPECT_TRUE(unconfigured.error().text().starts_with("configure service: ")) << unconfigured.error().text();
}

// The unit names the executable and its folder, records the environment with the database path made
// absolute, and keeps the seed password only in hash form; the data folder exists before the first start.
TEST_F(ServiceControl, InstallWritesUnitAndDataFolder) {
  ScopedEnv addr("TESSALVINE_ADDR", " 0.0.0.0:9090 ");
  ScopedEnv password("TESSALVINE_ADMIN_PASSWORD", " segredo1 ");
  ASSERT_TRUE(control("install"));
  EXPECT_EQ(calls, (std::vector<std::string>{"systemctl daemon-reload", "systemctl enable VanteloraServidor.service"}));

  std::string text = readFile(unit());
  EXPECT_EQ(text.find("segredo1"), std::string::npos) << text;
  auto hashStart = text.find("TESSALVINE_ADMIN_PASSWORD=") + std::string("TESSALVINE_ADMIN_PASSWORD=").size();
  std::string hash = text.substr(hashStart, text.find('"', hashStart) - hashStart);
  EXPECT_TRUE(httpapi::verifyPassword(hash, "segredo1")) << hash;

  std::string expected = "[Unit]\n"
                         "Description=Vantelora Servidor: Servidor web de consulta de precos para terminais de consulta.\n"
                         "StartLimitIntervalSec=60\n\n[Service]\n"
                         "ExecStart=\"" + config.executable.string() + "\" \"-service-run\"\n"
                         "WorkingDirectory=" + config.workingDirectory.string() + "\n"
                         "Environment=\"TESSALVINE_ADDR=0.0.0.0:9090\"\n"
                         "Environment=\"TESSALVINE_ADMIN_PASSWORD=" + hash + "\"\n"
                         "Environment=\"TESSALVINE_DATA=" + config.defaultCatalogPath.string() + "\"\n"
                         "Restart=on-failure\nRestartSec=5\n\n[Install]\nWantedBy=multi-user.target\n";
  EXPECT_EQ(text, expected);
  EXPECT_EQ(fs::status(unit()).permissions(), fs::perms(0600));
  EXPECT_FALSE(fs::exists(unit().string() + ".tmp"));
  EXPECT_TRUE(fs::is_directory(dir / "opt" / "data"));
  EXPECT_EQ(fs::status(dir / "opt").permissions(), fs::perms(0750));
  EXPECT_FALSE(fs::exists(config.defaultCatalogPath));
}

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
  const std::string hashed = httpapi::hashPassword("kevor123").value();
  const Case cases[] = {
      {nullptr, nullptr, nullptr, "/opt/x/data/tessalvine.db", {"TESSALVINE_DATA"}, "/opt/x/data/tessalvine.db"},
      {"  ", "  ", "  ", "", {"TESSALVINE_DATA"}, cwd / "data" / "tessalvine.db"},
      {"rel/t.db", "127.0.0.1:80", hashed.c_str(), "/opt/x/data/tessalvine.db",
       {"TESSALVINE_ADDR", "TESSALVINE_ADMIN_PASSWORD", "TESSALVINE_DATA"}, cwd / "rel" / "t.db"},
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
        EXPECT_EQ(value, hashed) << "a hash is copied unchanged";
      }
    }
    EXPECT_EQ(names, c.names) << (c.data ? c.data : "(unset)");
  }
}

// Values that systemd would otherwise read differently: quotes, backslashes, specifiers, variables,
// spaces and line breaks.
TEST_F(ServiceControl, UnitValuesAreEscaped) {
  EXPECT_EQ(platform::quoteUnitValue("a \"b\" \\c %n $HOME\nx", true), "\"a \\\"b\\\" \\\\c %%n $$HOME\\nx\"");
  EXPECT_EQ(platform::quoteUnitValue("K=$x%", false), "\"K=$x%%\"");

  config.executable = dir / "my opt" / "van%telora";
  config.workingDirectory = dir / "my opt";
  ScopedEnv d("TESSALVINE_DATA", (dir / "da\"ta $1" / "t.db").c_str());
  ASSERT_TRUE(control("install"));
  std::string text = readFile(unit());
  EXPECT_NE(text.find("ExecStart=\"" + (dir / "my opt").string() + "/van%%telora\" \"-service-run\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Environment=\"TESSALVINE_DATA=" + dir.string() + "/da\\\"ta $1/t.db\"\n"), std::string::npos) << text;

  fs::remove(unit());
  config.workingDirectory = dir / "line\nbreak";
  auto refused = control("install");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text().starts_with("install service: ")) << refused.error().text();
  EXPECT_FALSE(fs::exists(unit()));
}

TEST_F(ServiceControl, InstallReportsDataFolderThatCannotBeCreated) {
  std::ofstream(dir / "file") << "x";
  ScopedEnv d("TESSALVINE_DATA", (dir / "file" / "data" / "t.db").c_str());
  auto done = control("install");
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().text().starts_with("create catalog directory: ")) << done.error().text();
  EXPECT_FALSE(fs::exists(unit()));
}

// systemd's own reading of the unit we write, where its analyser runs.
TEST_F(ServiceControl, GeneratedUnitPassesSystemdVerify) {
  auto probe = platform::runCommand({"systemd-analyze", "--version"}, {true, {}});
  if (!probe.ok()) GTEST_SKIP() << "systemd-analyze cannot run here: " << probe.failure;
  config.executable = "/bin/true";
  config.workingDirectory = dir / "work dir";
  ScopedEnv password("TESSALVINE_ADMIN_PASSWORD", "segredo1");
  ScopedEnv d("TESSALVINE_DATA", (dir / "da\"ta %h" / "t.db").c_str());
  ASSERT_TRUE(control("install"));
  auto verified = platform::runCommand({"systemd-analyze", "verify", unit().string()}, {true, {}});
  EXPECT_TRUE(verified.ok()) << verified.failure << "\n" << verified.output << "\n" << readFile(unit());
  EXPECT_EQ(verified.output, "");
}

}  // namespace
