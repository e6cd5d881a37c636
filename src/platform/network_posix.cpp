/*
 * Answers the two address questions with POSIX calls: getifaddrs lists the interfaces' addresses,
 * and a connected UDP socket shows which local address the routing table picks. Both convert
 * through bytes, which keeps network order.
 */
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "platform/network_interfaces.h"

namespace platform {
namespace {

IPv4 bytes(const in_addr& address) {
  IPv4 out;
  std::memcpy(out.data(), &address, out.size());
  return out;
}

std::optional<IPv4> asIPv4(const sockaddr* address) {
  // getifaddrs leaves the address null for an interface that has none.
  if (address == nullptr) return std::nullopt;
  if (address->sa_family == AF_INET) {
    sockaddr_in v4;
    std::memcpy(&v4, address, sizeof v4);
    return bytes(v4.sin_addr);
  }
  if (address->sa_family == AF_INET6) {
    sockaddr_in6 v6;
    std::memcpy(&v6, address, sizeof v6);
    if (!IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) return std::nullopt;
    IPv4 out;
    std::memcpy(out.data(), v6.sin6_addr.s6_addr + 12, out.size());
    return out;
  }
  return std::nullopt;
}

}  // namespace

std::vector<IPv4> interfaceIPv4Addresses() {
  std::vector<IPv4> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (auto address = asIPv4(entry->ifa_addr)) out.push_back(*address);
  }
  freeifaddrs(list);
  return out;
}

// Connecting a UDP socket to a documentation address sends nothing and only picks the outgoing interface.
std::optional<IPv4> defaultRouteIPv4Address() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(9);
  inet_pton(AF_INET, "192.0.2.1", &remote.sin_addr);
  std::optional<IPv4> local;
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  // connect fails when there is no route, which leaves local empty. On success the system has
  // bound the socket, and getsockname reads the address it chose.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0 && bound.sin_family == AF_INET) {
    local = bytes(bound.sin_addr);
  }
  close(fd);
  return local;
}

}  // namespace platform
