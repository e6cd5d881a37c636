/*
 * Picks one role for the process, testing -app, then -service, then an interactive start, and
 * running the server when none applies.
 */
#include "host/entry.h"

#include <iostream>

#include "host/desktop_actions.h"
#include "host/flags.h"
#include "host/server_role.h"
#include "host/service.h"
#include "platform/desktop.h"
#include "platform/service_run.h"
#include "util/log.h"

namespace host {

int run(int argc, const char* const* argv) {
  int exitCode = 0;
  auto flags = parseFlags(argc, argv, exitCode);
  // Empty after a help request as well as after an error; exitCode tells them apart (0 or 2).
  if (!flags) return exitCode;

  ServiceConfig config = serviceConfig();
  if (!flags->app.empty()) {
    platform::leaveOwnConsole();
    auto desktop = Desktop::system(config);
    return runAppAction(desktop, flags->app);
  }
  if (!flags->service.empty()) {
    if (auto done = controlService(config, flags->service, platform::systemServiceManager, std::cout); !done) {
      util::logLine(done.error().text());
      return 1;
    }
    return 0;
  }
  // Either flag keeps an interactively started process out of the setup and leads to the server.
  if (!flags->console && !flags->serviceRun && platform::startedInteractively()) {
    platform::leaveOwnConsole();
    auto desktop = Desktop::system(config);
    return runFirstTimeSetup(desktop);
  }
  return runServer(config, flags->console);
}

}  // namespace host
