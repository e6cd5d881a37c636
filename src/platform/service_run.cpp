/*
 * Runs the server in the foreground; the POSIX service run and Windows' fallback come here too.
 */
#include "platform/service_run.h"

#include "platform/process.h"

namespace platform {

std::optional<std::string> runInConsole(const ServiceHooks& hooks) {
  if (auto failed = hooks.start()) return failed;
  waitForStopSignal();
  return hooks.stop();
}

}  // namespace platform
