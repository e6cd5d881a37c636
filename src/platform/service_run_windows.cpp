#include "platform/service_run.h"

#include <windows.h>

#include <system_error>

#include "platform/utf16.h"

namespace platform {
namespace {

// How long the manager waits for the next report before it takes the service for hung: starting opens
// the listener; stopping waits up to 10 s for running requests.
constexpr DWORD startWaitHint = 10'000;
constexpr DWORD stopWaitHint = 20'000;

// The service this process runs. The dispatcher calls serviceMain with no room for a context, so the one
// service lives here: set before the dispatcher starts, then touched only by serviceMain's thread, except
// for the event that the control handler sets.
struct RunningService {
  std::wstring name;
  const ServiceHooks* hooks = nullptr;
  HANDLE stopRequested = nullptr;
  SERVICE_STATUS_HANDLE handle = nullptr;
  DWORD checkPoint = 0;
  std::optional<std::string> failure;
};
RunningService running;

std::string describe(DWORD error) { return std::error_code(static_cast<int>(error), std::system_category()).message(); }

void report(DWORD state, DWORD waitHint = 0, bool failed = false) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  if (failed) {
    status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
    status.dwServiceSpecificExitCode = 1;
  }
  const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
  status.dwCheckPoint = pending ? ++running.checkPoint : 0;
  status.dwWaitHint = waitHint;
  SetServiceStatus(running.handle, &status);
}

// Runs on the dispatcher's thread, which must never wait: the stop itself happens in serviceMain.
DWORD WINAPI onControl(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      SetEvent(running.stopRequested);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI serviceMain(DWORD, LPWSTR*) {
  running.handle = RegisterServiceCtrlHandlerExW(running.name.c_str(), onControl, nullptr);
  if (running.handle == nullptr) {
    running.failure = "register with the service manager: " + describe(GetLastError());
    return;
  }
  report(SERVICE_START_PENDING, startWaitHint);
  if (auto failed = running.hooks->start()) {
    running.failure = failed;
    // Stopped with an error: the recovery restarts the service (a port taken at boot may be free later).
    report(SERVICE_STOPPED, 0, true);
    return;
  }
  report(SERVICE_RUNNING);
  WaitForSingleObject(running.stopRequested, INFINITE);
  report(SERVICE_STOP_PENDING, stopWaitHint);
  running.failure = running.hooks->stop();
  // Even a stop that ended badly was asked for: an error here would make the recovery start the service
  // again, under the uninstaller that stopped it, say. The failure is logged and the process ends with 1.
  report(SERVICE_STOPPED);
}

}  // namespace

// Services run in session 0, where no user ever logs on (session 0 isolation, since Windows Vista).
// Unlike asking the dispatcher, this looks without starting anything. Wine puts every process, its
// services' too, in session 1: there a start without flags always counts as interactive.
bool startedInteractively() {
  DWORD session = 0;
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) return true;
  return session != 0;
}

std::optional<std::string> runAsService(const std::string& name, const ServiceHooks& hooks) {
  running.name = toUTF16(name);
  running.hooks = &hooks;
  running.stopRequested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (running.stopRequested == nullptr) return "create the stop event: " + describe(GetLastError());
  SERVICE_TABLE_ENTRYW services[] = {{running.name.data(), serviceMain}, {nullptr, nullptr}};
  // Returns once the service has stopped.
  if (!StartServiceCtrlDispatcherW(services)) {
    DWORD error = GetLastError();
    // The documented answer for a process started from a console rather than by the manager.
    if (error == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) return runInConsole(hooks);
    return "connect to the service manager: " + describe(error);
  }
  return running.failure;
}

}  // namespace platform
