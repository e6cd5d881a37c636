#include "host/entry.h"

#include "host/flags.h"
#include "host/server_role.h"
#include "platform/process.h"
#include "util/log.h"

namespace host {

int run(int argc, const char* const* argv) {
  int exitCode = 0;
  auto flags = parseFlags(argc, argv, exitCode);
  if (!flags) return exitCode;

  // The desktop actions, service control and the double-click path are not part of this build yet:
  // say so plainly and never start a server in their place.
  if (!flags->app.empty()) {
    util::logf("desktop action -app {} is not available in this build", flags->app);
    return 1;
  }
  if (!flags->service.empty()) {
    util::logf("service control -service {} is not available in this build", flags->service);
    return 1;
  }
  if (!flags->console && !flags->serviceRun && platform::startedInteractively()) {
    util::logf("the first-time setup is not available in this build; start the server with -console");
    return 1;
  }
  return runServer();
}

}  // namespace host
