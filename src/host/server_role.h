#pragma once

#include "host/service.h"

namespace host {

// Assembles the server from the environment and runs it until the process is asked to stop: in the
// console until Ctrl+C, or as the service, which the service manager starts and stops.
// Returns the exit code: 0 after a normal end, 1 after a fatal error (already logged).
int runServer(const ServiceConfig& service, bool console);

}  // namespace host
