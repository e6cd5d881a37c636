// The Service Control Manager itself (under Wine in CI): what installing records, read back where Windows
// keeps it, and the answers of the other actions. Needs an administrator, as installing does.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/service_manager.h"
#include "platform/utf16.h"
#include "util/random.h"

namespace {

using namespace std::chrono_literals;

struct CloseServiceHandle_ {
  void operator()(SC_HANDLE handle) const { CloseServiceHandle(handle); }
};
using ScHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, CloseServiceHandle_>;

// One of the service's configurations as QueryServiceConfig2W hands it out; empty with the error set when
// the manager refuses.
std::vector<BYTE> queryConfig2(SC_HANDLE service, DWORD level, DWORD& error) {
  DWORD needed = 0;
  QueryServiceConfig2W(service, level, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed > 0 ? needed : 1);
  error = QueryServiceConfig2W(service, level, buffer.data(), static_cast<DWORD>(buffer.size()), &needed)
              ? ERROR_SUCCESS
              : GetLastError();
  if (error != ERROR_SUCCESS) buffer.clear();
  return buffer;
}

class WindowsService : public ::testing::Test {
protected:
  WindowsService() {
    const std::string suffix = util::randomHex(4).value();
    definition.name = "VanteloraTeste" + suffix;
    definition.displayName = "Vantelora Teste " + suffix;  // unique among the services too
    definition.description = "Serviço de teste, com acentos";
    definition.executable = L"C:\\Vantelora Teste\\Vantelora.exe";
    definition.arguments = {"-service-run"};
    definition.environment = {{"TESSALVINE_ADDR", "127.0.0.1:9000"}, {"TESSALVINE_DATA", "C:\\Dados\\tessalvine.db"}};
    service = platform::systemServiceManager(definition);
  }
  ~WindowsService() override { static_cast<void>(service->uninstall()); }

  // Installs the service, or skips the test where this process may not.
  bool install() {
    auto failed = service->install();
    if (failed && failed->text.find("connect to the service manager") != std::string::npos) {
      skipReason = failed->text;
      return false;
    }
    EXPECT_FALSE(failed) << failed->text;
    return !failed;
  }
  ScHandle open() {
    ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    return ScHandle(OpenServiceW(manager.get(), platform::toUTF16(definition.name).c_str(), SERVICE_QUERY_CONFIG));
  }

  platform::ServiceDefinition definition;
  std::unique_ptr<platform::ServiceManager> service;
  std::string skipReason;
};

// The command line quotes the executable; the service starts with the machine, in a process of its own;
// the environment is the key's Environment value, as the manager reads it when it starts the service.
TEST_F(WindowsService, InstallRecordsTheService) {
  if (!install()) GTEST_SKIP() << "cannot install services here: " << skipReason;
  ScHandle handle = open();
  ASSERT_TRUE(handle) << GetLastError();

  DWORD needed = 0;
  QueryServiceConfigW(handle.get(), nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(QueryServiceConfigW(handle.get(), reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data()), needed, &needed));
  const auto* config = reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(buffer.data());
  EXPECT_EQ(std::wstring(config->lpBinaryPathName), L"\"C:\\Vantelora Teste\\Vantelora.exe\" -service-run");
  EXPECT_EQ(config->dwStartType, static_cast<DWORD>(SERVICE_AUTO_START));
  EXPECT_EQ(config->dwServiceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
  EXPECT_EQ(platform::toUTF8(config->lpDisplayName), definition.displayName);

  DWORD error = 0;
  auto description = queryConfig2(handle.get(), SERVICE_CONFIG_DESCRIPTION, error);
  ASSERT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(platform::toUTF8(reinterpret_cast<const SERVICE_DESCRIPTIONW*>(description.data())->lpDescription),
            definition.description);

  const std::wstring key = L"SYSTEM\\CurrentControlSet\\Services\\" + platform::toUTF16(definition.name);
  wchar_t environment[512] = {};
  DWORD size = sizeof environment;
  ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"Environment", RRF_RT_REG_MULTI_SZ, nullptr, environment,
                         &size),
            ERROR_SUCCESS);
  std::wstring expected = L"TESSALVINE_ADDR=127.0.0.1:9000";
  expected += L'\0';
  expected += L"TESSALVINE_DATA=C:\\Dados\\tessalvine.db";
  expected += std::wstring(2, L'\0');
  EXPECT_EQ(std::wstring(environment, size / sizeof(wchar_t)), expected);
}

// Restart 5 s after each failure, counted afresh after 60 s, also when the service stops with an error.
// Wine 8 takes these settings without recording them (and does not restart anything).
TEST_F(WindowsService, InstallRecordsTheRecovery) {
  if (!install()) GTEST_SKIP() << "cannot install services here: " << skipReason;
  ScHandle handle = open();
  ASSERT_TRUE(handle) << GetLastError();
  DWORD error = 0;
  auto recorded = queryConfig2(handle.get(), SERVICE_CONFIG_FAILURE_ACTIONS, error);
  if (error == ERROR_INVALID_LEVEL) GTEST_SKIP() << "this service manager keeps no failure actions (Wine)";
  ASSERT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS));
  const auto* recovery = reinterpret_cast<const SERVICE_FAILURE_ACTIONSW*>(recorded.data());
  EXPECT_EQ(recovery->dwResetPeriod, 60u);
  ASSERT_EQ(recovery->cActions, 1u);
  EXPECT_EQ(recovery->lpsaActions[0].Type, SC_ACTION_RESTART);
  EXPECT_EQ(recovery->lpsaActions[0].Delay, 5000u);

  auto flag = queryConfig2(handle.get(), SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, error);
  ASSERT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(reinterpret_cast<const SERVICE_FAILURE_ACTIONS_FLAG*>(flag.data())->fFailureActionsOnNonCrashFailures);
}

// A service that was never started is stopped, and stopping it again is no error; once removed, every
// action answers that it is not installed (ERROR_SERVICE_DOES_NOT_EXIST).
TEST_F(WindowsService, ActionsAnswerAsTheManagerDoes) {
  if (!install()) GTEST_SKIP() << "cannot install services here: " << skipReason;
  auto again = service->install();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->text, "service " + definition.name + " is already installed");
  EXPECT_FALSE(again->notInstalled);

  auto report = service->status();
  ASSERT_FALSE(report.error) << report.error->text;
  EXPECT_EQ(report.status, platform::ServiceStatus::stopped);
  auto stopped = service->stop();
  EXPECT_FALSE(stopped) << stopped->text;

  auto removed = service->uninstall();
  ASSERT_FALSE(removed) << removed->text;
  auto gone = service->status();
  ASSERT_TRUE(gone.error);
  EXPECT_TRUE(gone.error->notInstalled) << gone.error->text;
  for (auto failed : {service->uninstall(), service->start(), service->stop()}) {
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->notInstalled) << failed->text;
  }
}

}  // namespace
