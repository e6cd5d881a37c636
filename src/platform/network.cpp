#include "platform/network.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace platform {
namespace {

std::string dotted(const in_addr& address) {
  char text[INET_ADDRSTRLEN];
  return inet_ntop(AF_INET, &address, text, sizeof text) != nullptr ? text : "";
}

// The IPv4 address an interface address stands for: a plain one, or one carried in ::ffff:a.b.c.d.
std::optional<in_addr> asIPv4(const sockaddr* address) {
  if (address == nullptr) return std::nullopt;
  if (address->sa_family == AF_INET) {
    sockaddr_in v4;
    std::memcpy(&v4, address, sizeof v4);
    return v4.sin_addr;
  }
  if (address->sa_family == AF_INET6) {
    sockaddr_in6 v6;
    std::memcpy(&v6, address, sizeof v6);
    if (!IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) return std::nullopt;
    in_addr v4;
    std::memcpy(&v4, v6.sin6_addr.s6_addr + 12, sizeof v4);
    return v4;
  }
  return std::nullopt;
}

bool loopbackOrLinkLocal(const in_addr& address) {
  uint32_t host = ntohl(address.s_addr);
  return (host >> 24) == 127 || (host >> 16) == 0xA9FE;  // 127.0.0.0/8, 169.254.0.0/16
}

std::vector<std::string> interfaceIPv4Addresses() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    auto address = asIPv4(entry->ifa_addr);
    if (address && !loopbackOrLinkLocal(*address)) out.push_back(dotted(*address));
  }
  freeifaddrs(list);
  return out;
}

// The local address of the route to a documentation address: connecting a UDP socket sends nothing and
// only picks the outgoing interface.
std::optional<std::string> defaultRouteIPv4Address() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(9);
  inet_pton(AF_INET, "192.0.2.1", &remote.sin_addr);
  std::optional<std::string> local;
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0 && bound.sin_family == AF_INET) {
    local = dotted(bound.sin_addr);
  }
  close(fd);
  return local;
}

}  // namespace

void preferFirst(std::vector<std::string>& addresses, std::string_view preferred) {
  auto found = std::find(addresses.begin(), addresses.end(), preferred);
  if (found != addresses.end()) std::rotate(addresses.begin(), found, found + 1);
}

std::vector<std::string> localIPv4Addresses() {
  auto addresses = interfaceIPv4Addresses();
  if (auto route = defaultRouteIPv4Address()) preferFirst(addresses, *route);
  return addresses;
}

}  // namespace platform
