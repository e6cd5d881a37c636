#include <winsock2.h>

#include "platform/socket_wait.h"

namespace platform {

SocketReady waitSocket(int socket, bool read, std::chrono::milliseconds timeout) {
  if (socket < 0) return SocketReady::Failed;
  // The client libraries hand their SOCKET out as an int (libpq's PQsocket); it fits, being a handle.
  WSAPOLLFD fd{};
  fd.fd = static_cast<SOCKET>(socket);
  fd.events = read ? POLLRDNORM : POLLWRNORM;
  const auto ms = timeout.count() < 0 ? 0 : timeout.count() > 60000 ? 60000 : timeout.count();
  int n = WSAPoll(&fd, 1, static_cast<INT>(ms));
  if (n < 0) return SocketReady::Failed;
  return n == 0 ? SocketReady::TimedOut : SocketReady::Ready;
}

}  // namespace platform
