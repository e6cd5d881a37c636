#include "platform/service_manager.h"

#include <windows.h>

#include <memory>
#include <system_error>
#include <thread>
#include <type_traits>

#include "platform/utf16.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// stop() waits this long for the service to report that it stopped: the server's graceful shutdown takes
// up to 10 s, then the process closes its database.
constexpr auto stopWaitLimit = 30s;
constexpr auto stopLookInterval = 250ms;

std::string describe(DWORD error) { return std::error_code(static_cast<int>(error), std::system_category()).message(); }

// The host names the action; what failed inside it is said only where the action took several steps.
ServiceError failure(DWORD error) { return ServiceError{describe(error)}; }
ServiceError failure(const std::string& step, DWORD error) { return ServiceError{step + ": " + describe(error)}; }

struct CloseServiceHandle_ {
  void operator()(SC_HANDLE handle) const { CloseServiceHandle(handle); }
};
using ScHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, CloseServiceHandle_>;

struct CloseKey {
  void operator()(HKEY key) const { RegCloseKey(key); }
};
using KeyHandle = std::unique_ptr<std::remove_pointer_t<HKEY>, CloseKey>;

// "NAME=value" strings one after the other, each ended by a null, and one more null at the end.
std::wstring multiString(const std::vector<std::pair<std::string, std::string>>& environment) {
  std::wstring out;
  for (const auto& [name, value] : environment) {
    out += toUTF16(name + "=" + value);
    out += L'\0';
  }
  out += L'\0';
  return out;
}

// The service's command line. Its arguments are this program's own flags: one that would need quoting
// is refused rather than quoted.
std::optional<std::wstring> commandLine(const ServiceDefinition& d) {
  if (d.executable.wstring().find(L'"') != std::wstring::npos) return std::nullopt;
  std::wstring line = L"\"" + d.executable.wstring() + L"\"";
  for (const auto& argument : d.arguments) {
    if (argument.empty() || argument.find_first_of(" \t\"") != std::string::npos) return std::nullopt;
    line += L" " + toUTF16(argument);
  }
  return line;
}

class WindowsService final : public ServiceManager {
public:
  explicit WindowsService(ServiceDefinition definition)
      : definition_(std::move(definition)), name_(toUTF16(definition_.name)) {}

  std::optional<ServiceError> install() override {
    auto command = commandLine(definition_);
    if (!command) {
      return ServiceError{"the service's command line would need quoting: " + toUTF8(definition_.executable.wstring())};
    }
    ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
    if (!manager) return failure("connect to the service manager", GetLastError());
    // The account is left out: the service runs as LocalSystem, as the database folder's access list
    // expects.
    ScHandle service(CreateServiceW(manager.get(), name_.c_str(), toUTF16(definition_.displayName).c_str(),
                                    SERVICE_CHANGE_CONFIG | SERVICE_START | DELETE, SERVICE_WIN32_OWN_PROCESS,
                                    SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, command->c_str(), nullptr, nullptr,
                                    nullptr, nullptr, nullptr));
    if (!service) {
      DWORD error = GetLastError();
      if (error == ERROR_SERVICE_EXISTS) return ServiceError{"service " + definition_.name + " is already installed"};
      return failure(error);
    }
    if (auto failed = configure(service.get())) {
      DeleteService(service.get());
      return failed;
    }
    return std::nullopt;
  }

  std::optional<ServiceError> uninstall() override {
    ScHandle service;
    if (auto failed = open(DELETE, service)) return failed;
    if (!DeleteService(service.get())) return failure(GetLastError());
    return std::nullopt;
  }

  std::optional<ServiceError> start() override {
    ScHandle service;
    if (auto failed = open(SERVICE_START, service)) return failed;
    // Running already is where a start leads; systemd answers it the same way.
    if (!StartServiceW(service.get(), 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) {
      return failure(GetLastError());
    }
    return std::nullopt;
  }

  std::optional<ServiceError> stop() override {
    ScHandle service;
    if (auto failed = open(SERVICE_STOP | SERVICE_QUERY_STATUS, service)) return failed;
    SERVICE_STATUS status{};
    if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
      // Not running is where a stop leads: "restart" of a stopped service then simply starts it.
      if (GetLastError() == ERROR_SERVICE_NOT_ACTIVE) return std::nullopt;
      return failure(GetLastError());
    }
    for (auto waited = 0ms; status.dwCurrentState != SERVICE_STOPPED; waited += stopLookInterval) {
      if (waited >= stopWaitLimit) {
        return ServiceError{"service " + definition_.name + " did not stop within " +
                            std::to_string(std::chrono::seconds(stopWaitLimit).count()) + " s"};
      }
      std::this_thread::sleep_for(stopLookInterval);
      if (!QueryServiceStatus(service.get(), &status)) return failure("wait for the stop", GetLastError());
    }
    return std::nullopt;
  }

  ServiceStatusReport status() override {
    ServiceStatusReport report;
    ScHandle service;
    if (auto failed = open(SERVICE_QUERY_STATUS, service)) {
      report.error = failed;
      return report;
    }
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(service.get(), &status)) {
      report.error = failure(GetLastError());
      return report;
    }
    switch (status.dwCurrentState) {
      case SERVICE_RUNNING:
      case SERVICE_START_PENDING:
        report.status = ServiceStatus::running;
        break;
      case SERVICE_STOPPED:
      case SERVICE_STOP_PENDING:
      case SERVICE_CONTINUE_PENDING:
      case SERVICE_PAUSE_PENDING:
      case SERVICE_PAUSED:
        report.status = ServiceStatus::stopped;
        break;
      default:
        report.error = ServiceError{"unknown service state " + std::to_string(status.dwCurrentState)};
    }
    return report;
  }

private:
  // Opens the service with access; a service the manager does not know is the not-installed error
  // (ERROR_SERVICE_DOES_NOT_EXIST). Querying needs no administrator.
  std::optional<ServiceError> open(DWORD access, ScHandle& service) const {
    ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) return failure("connect to the service manager", GetLastError());
    service.reset(OpenServiceW(manager.get(), name_.c_str(), access));
    if (service) return std::nullopt;
    DWORD error = GetLastError();
    if (error == ERROR_SERVICE_DOES_NOT_EXIST) return ServiceError{describe(error), true};
    return failure(error);
  }

  // What CreateServiceW has no parameter for: the description, the recovery and the environment.
  std::optional<ServiceError> configure(SC_HANDLE service) const {
    std::wstring description = toUTF16(definition_.description);
    SERVICE_DESCRIPTIONW describing{description.data()};
    if (!ChangeServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, &describing)) {
      return failure("set the service's description", GetLastError());
    }
    // One action: the manager repeats the last one for every further failure.
    SC_ACTION restart{SC_ACTION_RESTART,
                      static_cast<DWORD>(std::chrono::milliseconds(definition_.restartDelay).count())};
    SERVICE_FAILURE_ACTIONSW recovery{};
    recovery.dwResetPeriod = static_cast<DWORD>(definition_.failureResetPeriod.count());
    recovery.cActions = 1;
    recovery.lpsaActions = &restart;
    if (!ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, &recovery)) {
      return failure("set the service's recovery", GetLastError());
    }
    // A service that stops with an error (a start that failed: the port taken) is restarted too, not only
    // one whose process died, as systemd's on-failure does. A manager that does not know this setting
    // (Wine's answers ERROR_INVALID_LEVEL) still restarts after a crash.
    SERVICE_FAILURE_ACTIONS_FLAG onErrors{TRUE};
    if (!ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &onErrors) &&
        GetLastError() != ERROR_INVALID_LEVEL) {
      return failure("set the service's recovery on errors", GetLastError());
    }
    return writeEnvironment();
  }

  // The manager starts the service's process with the Environment value of the service's key added to
  // its own environment.
  std::optional<ServiceError> writeEnvironment() const {
    if (definition_.environment.empty()) return std::nullopt;
    const std::wstring keyPath = L"SYSTEM\\CurrentControlSet\\Services\\" + name_;
    HKEY opened = nullptr;
    LSTATUS result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_SET_VALUE, &opened);
    if (result != ERROR_SUCCESS) return failure("open the service's registry key", static_cast<DWORD>(result));
    KeyHandle key(opened);
    const std::wstring values = multiString(definition_.environment);
    result = RegSetValueExW(key.get(), L"Environment", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(values.data()),
                            static_cast<DWORD>(values.size() * sizeof(wchar_t)));
    if (result != ERROR_SUCCESS) return failure("write the service's environment", static_cast<DWORD>(result));
    return std::nullopt;
  }

  ServiceDefinition definition_;
  std::wstring name_;
};

}  // namespace

std::unique_ptr<ServiceManager> systemServiceManager(ServiceDefinition definition) {
  return std::make_unique<WindowsService>(std::move(definition));
}

}  // namespace platform
