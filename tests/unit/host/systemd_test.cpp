// The "-service" actions on systemd, with systemctl replaced by a recorder and the unit folder in a
// temporary directory.
#include "platform/systemd.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "host/service.h"
#include "httpapi/auth/password.h"
#include "support/scoped_env.h"
#include "util/random.h"

namespace {

namespace fs = std::filesystem;
using testenv::ScopedEnv;

// Reads in binary so that line ends are compared byte for byte. A file that cannot be opened gives
// an empty string, not an error.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test gets its own folder and its own recorder. control() hands host::controlService a
// factory from open(), and the manager built there writes units below dir and sends its commands
// to the recorder, so no systemctl runs unless a test calls platform::runCommand itself.
class Systemd : public ::testing::Test {
protected:
  // The random suffix keeps test processes running side by side out of each other's folders. Only
  // "units" is created: "opt" and "opt/data" are left for install to make, since InstallWritesUnit
  // checks the permissions they get.
  Systemd() : dir(fs::temp_directory_path() / ("vantelora-systemd-" + util::randomHex(8).value())) {
    fs::create_directories(dir / "units");
    config.executable = dir / "opt" / "vantelora";
    config.workingDirectory = dir / "opt";
    config.defaultCatalogPath = dir / "opt" / "data" / "tessalvine.db";
  }
  ~Systemd() override {
    // The error_code overload reports a failed cleanup through ec; the throwing one would end the
    // process from inside a destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Both lambdas capture this, so the factory and the managers it makes must not outlive the
  // fixture.
  host::OpenServiceManager open() {
    return [this](platform::ServiceDefinition definition) -> std::unique_ptr<platform::ServiceManager> {
      platform::SystemdService::Options options;
      options.unitDirectory = dir / "units";
      options.run = [this](const std::vector<std::string>& argv) {
        std::string line;
        // Arguments are joined with single spaces, so {"systemctl", "stop", "x"} is recorded as
        // "systemctl stop x". That line is also the key looked up in answers, which therefore has
        // to match it exactly.
        for (const auto& a : argv) line += (line.empty() ? "" : " ") + a;
        calls.push_back(line);
        auto answer = answers.find(line);
        // A command without a prepared answer succeeds with exit status 0 and no output, so tests
        // list only the answers that matter to them.
        return answer != answers.end() ? answer->second : platform::CommandOutcome{true, 0, "", ""};
      };
      return std::make_unique<platform::SystemdService>(std::move(definition), std::move(options));
    };
  }
  util::Status control(std::string_view action) {
    // Only the printed text starts afresh here. calls keeps growing from one action to the next,
    // so a test that compares it after several actions clears it itself.
    out.str("");
    return host::controlService(config, action, open(), out);
  }
  fs::path unit() const { return dir / "units" / "VanteloraServidor.service"; }
  // The content does not matter to the tests that use this, only that the file exists. The
  // temporary stream is closed at the end of the statement, before an action looks for the file.
  void installUnit() { std::ofstream(unit()) << "[Unit]\n"; }

  fs::path dir;
  host::ServiceConfig config;
  std::vector<std::string> calls;
  std::map<std::string, platform::CommandOutcome> answers;
  std::ostringstream out;
  // InstallWritesUnit expects the default catalogue path under TESSALVINE_DATA, so values from the
  // environment of whoever runs the tests must not reach the unit.
  ScopedEnv data{"TESSALVINE_DATA", nullptr};
  ScopedEnv address{"TESSALVINE_ADDR", nullptr};
  ScopedEnv seed{"TESSALVINE_ADMIN_PASSWORD", nullptr};
};

// The outcome of a command that did run: the leading true separates it from one that could not be
// started, which has false and code -1 in the table below.
const platform::CommandOutcome exitStatus(int code, std::string output) {
  return {true, code, std::move(output), "exit status " + std::to_string(code)};
}

// The order of the cases matters: they share one unit file and uninstall removes it, so uninstall
// has to come last. Restart is a stop followed by a start, not systemctl's own restart.
TEST_F(Systemd, ActionsDriveSystemctl) {
  installUnit();
  struct Case {
    const char* action;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"start", {"systemctl start VanteloraServidor.service"}},
      {"stop", {"systemctl stop VanteloraServidor.service"}},
      {"restart", {"systemctl stop VanteloraServidor.service", "systemctl start VanteloraServidor.service"}},
      {"uninstall", {"systemctl disable VanteloraServidor.service", "systemctl daemon-reload"}},
  };
  for (const auto& c : cases) {
    calls.clear();
    auto done = control(c.action);
    EXPECT_TRUE(done) << c.action << ": " << done.error().text();
    EXPECT_EQ(calls, c.calls) << c.action;
  }
  EXPECT_FALSE(fs::exists(unit()));
}

// The printed word decides, not the exit status: "activating" and "inactive" both come with status
// 3, yet give 1 and 2. A word outside the known states, such as "maintenance", becomes an error
// that quotes the command, its status and its output.
TEST_F(Systemd, IsActiveAnswersMapToOneOrTwo) {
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
    // An action either prints or fails: the cases with an error expect nothing in out, and the
    // others expect an empty error text.
    EXPECT_EQ(done ? "" : done.error().text(), c.error) << c.answer.output;
  }
}

// A missing unit file is the not-installed error, found before systemctl is asked anything.
TEST_F(Systemd, MissingUnitIsNotInstalled) {
  for (const char* action : {"status", "start", "stop", "uninstall"}) {
    calls.clear();
    auto done = control(action);
    ASSERT_FALSE(done) << action;
    EXPECT_TRUE(done.error().is(host::ErrServiceNotInstalled)) << done.error().text();
    // The message is evaluated only when the expectation fails, and then calls has a first
    // element.
    EXPECT_TRUE(calls.empty()) << action << ": " << calls.front();
  }
  // With the file in place the opposite holds: install is the action that is refused.
  installUnit();
  auto again = control("install");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "install service: service VanteloraServidor is already installed");

  // The output's final line break must not end up in the error text, which is built from the
  // action, the command, the exit status and the output.
  answers["systemctl start VanteloraServidor.service"] = exitStatus(1, "Job failed. See journal.\n");
  auto refused = control("start");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "start service: systemctl start VanteloraServidor.service: exit status 1: Job failed. See journal.");
}

// The unit names the executable and its folder, the recovery, and the environment with the seed password
// in hash form; it is root's alone, and the data folders made for it are 0750.
TEST_F(Systemd, InstallWritesUnit) {
  // The blanks around both values are deliberate: the unit must hold the address without them, and
  // the hash must match the password without them.
  ScopedEnv addr("TESSALVINE_ADDR", " 0.0.0.0:9090 ");
  ScopedEnv password("TESSALVINE_ADMIN_PASSWORD", " segredo1 ");
  ASSERT_TRUE(control("install"));
  EXPECT_EQ(calls, (std::vector<std::string>{"systemctl daemon-reload", "systemctl enable VanteloraServidor.service"}));

  std::string text = readFile(unit());
  EXPECT_EQ(text.find("segredo1"), std::string::npos) << text;
  // The hash is cut out between the variable's name and the closing quote, checked against the
  // password, and then put into the expected text, so the rest of the unit can be compared
  // exactly.
  auto hashStart = text.find("TESSALVINE_ADMIN_PASSWORD=") + std::string("TESSALVINE_ADMIN_PASSWORD=").size();
  std::string hash = text.substr(hashStart, text.find('"', hashStart) - hashStart);
  EXPECT_TRUE(httpapi::verifyPassword(hash, "segredo1")) << hash;

  // The comparison covers the whole file, so the order of the lines counts too, including that of
  // the three Environment entries. TESSALVINE_DATA is not set here and falls back to the default
  // catalogue path.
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
  EXPECT_EQ(fs::status(dir / "opt").permissions(), fs::perms(0750));
  EXPECT_EQ(fs::status(dir / "opt" / "data").permissions(), fs::perms(0750));
}

// Values that systemd would otherwise read differently: quotes, backslashes, specifiers, variables,
// spaces and line breaks.
TEST_F(Systemd, UnitValuesAreEscaped) {
  // The second argument chooses whether a dollar sign is doubled: true turns $HOME into $$HOME,
  // false leaves $x alone. A percent sign is doubled either way, and a line break becomes a
  // backslash and an n.
  EXPECT_EQ(platform::quoteUnitValue("a \"b\" \\c %n $HOME\nx", true), "\"a \\\"b\\\" \\\\c %%n $$HOME\\nx\"");
  EXPECT_EQ(platform::quoteUnitValue("K=$x%", false), "\"K=$x%%\"");

  config.executable = dir / "my opt" / "van%telora";
  config.workingDirectory = dir / "my opt";
  ScopedEnv d("TESSALVINE_DATA", (dir / "da\"ta $1" / "t.db").c_str());
  ASSERT_TRUE(control("install"));
  std::string text = readFile(unit());
  // ExecStart and Environment are both quoted with the percent sign doubled, but the dollar sign
  // in the data path stays single, because systemd expands variables in command lines and not in
  // Environment.
  EXPECT_NE(text.find("ExecStart=\"" + (dir / "my opt").string() + "/van%%telora\" \"-service-run\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Environment=\"TESSALVINE_DATA=" + dir.string() + "/da\\\"ta $1/t.db\"\n"), std::string::npos) << text;

  // The first unit has to go, or install would fail for being installed already and not for the
  // folder. WorkingDirectory is written without quotes, so a line break in it would start another
  // line of the unit; install must refuse and leave no file.
  fs::remove(unit());
  config.workingDirectory = dir / "line\nbreak";
  auto refused = control("install");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text().starts_with("install service: ")) << refused.error().text();
  EXPECT_FALSE(fs::exists(unit()));
}

// systemd's own reading of the unit we write, where its analyser runs.
TEST_F(Systemd, GeneratedUnitPassesSystemdVerify) {
  auto probe = platform::runCommand({"systemd-analyze", "--version"}, {true, {}});
  if (!probe.ok()) GTEST_SKIP() << "systemd-analyze cannot run here: " << probe.failure;
  // The analyser also checks that the command exists, so the unit names a program found on
  // ordinary systems. The blank, quote and percent sign in the paths below put the escaping before
  // systemd's own parser.
  config.executable = "/bin/true";
  config.workingDirectory = dir / "work dir";
  ScopedEnv password("TESSALVINE_ADMIN_PASSWORD", "segredo1");
  ScopedEnv d("TESSALVINE_DATA", (dir / "da\"ta %h" / "t.db").c_str());
  ASSERT_TRUE(control("install"));
  auto verified = platform::runCommand({"systemd-analyze", "verify", unit().string()}, {true, {}});
  EXPECT_TRUE(verified.ok()) << verified.failure << "\n" << verified.output << "\n" << readFile(unit());
  // The analyser can warn about a line and still exit with 0, so its output has to be empty as
  // well.
  EXPECT_EQ(verified.output, "");
}

}  // namespace
