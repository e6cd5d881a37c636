/*
 * Waits on one socket with poll, for a minute at most per call.
 */
#include "platform/socket_wait.h"

#include <poll.h>

#include <cerrno>

namespace platform {

SocketReady waitSocket(int socket, bool read, std::chrono::milliseconds timeout) {
  if (socket < 0) return SocketReady::Failed;
  pollfd fd{};
  fd.fd = socket;
  fd.events = read ? POLLIN : POLLOUT;
  // A negative timeout would make poll wait forever, so it becomes 0; 90000 ms gives TimedOut
  // after 60000.
  const auto ms = timeout.count() < 0 ? 0 : timeout.count() > 60000 ? 60000 : timeout.count();
  int n = ::poll(&fd, 1, static_cast<int>(ms));
  // A signal can end the wait early, which also reads as TimedOut.
  if (n < 0) return errno == EINTR ? SocketReady::TimedOut : SocketReady::Failed;
  return n == 0 ? SocketReady::TimedOut : SocketReady::Ready;
}

}  // namespace platform
