#pragma once
// Waiting on a client library's socket, for libraries that hand their socket out and let the caller wait
// (so that the wait can end at a deadline or a stop the library knows nothing of).
#include <chrono>

namespace platform {

enum class SocketReady { Ready, TimedOut, Failed };

// Waits at most timeout for the socket to become readable (read) or writable (!read). A closed or failed
// socket counts as ready: the library's next call reports what went wrong.
SocketReady waitSocket(int socket, bool read, std::chrono::milliseconds timeout);

}  // namespace platform
