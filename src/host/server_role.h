#pragma once

namespace host {

// Assembles the server from the environment and runs it until the process is asked to stop.
// Returns the exit code: 0 after a normal end, 1 after a fatal error (already logged).
int runServer();

}  // namespace host
