#include "platform/process.h"

#include <windows.h>

namespace platform {
namespace {

// Set once a stop is asked for, and left set: a request that comes before the wait is not lost.
HANDLE stopRequested() {
  static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

BOOL WINAPI onConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      SetEvent(stopRequested());
      return TRUE;
    case CTRL_CLOSE_EVENT:
      // Windows ends the process as soon as this returns: hold it here while the main thread stops the
      // server and ends the process itself, which it does within the system's grace period (5 s) or is
      // cut short by it.
      SetEvent(stopRequested());
      Sleep(INFINITE);
      return TRUE;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // Only a service gets these: some user logging off, which is none of its business, and the
      // shutdown, which the service manager announces to the service itself. Unhandled, the default
      // handler would end the process on the spot.
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void blockStopSignals() {
  stopRequested();
  // A parent that ignored Ctrl+C passed that on to this process; the server wants it.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

// The Windows heap is one per process already, and blocks above its threshold (about 1 MiB on 64-bit
// Windows: a request body, an import's product list) get mappings of their own that are given back when
// freed. Nothing to tune.
void tuneAllocator() {}

void waitForStopSignal() { WaitForSingleObject(stopRequested(), INFINITE); }

void lowerThreadPriority() {
  // Background mode lowers the thread's CPU, disk and memory priority together.
  SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN);
}

}  // namespace platform
