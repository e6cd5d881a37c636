#include "platform/service_run.h"

#include "platform/environment.h"

namespace platform {

// systemd marks the processes of its services with INVOCATION_ID.
bool startedInteractively() { return environmentVariable("INVOCATION_ID").value_or("").empty(); }

// systemd asks its services to stop with SIGTERM, one of the stop signals the console's wait takes.
std::optional<std::string> runAsService(const std::string&, const ServiceHooks& hooks) { return runInConsole(hooks); }

}  // namespace platform
