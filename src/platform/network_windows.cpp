/*
 * Answers the two address questions with Windows calls: GetAdaptersAddresses fills one buffer with
 * linked adapters and their addresses, and a connected UDP socket shows which local address the
 * routing table picks. Only the socket path needs Winsock started, so it goes through winsockReady
 * first.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <cstring>
#include <memory>

#include "platform/network_interfaces.h"

namespace platform {
namespace {

IPv4 bytes(const IN_ADDR& address) {
  IPv4 out;
  std::memcpy(out.data(), &address, out.size());
  return out;
}

std::optional<IPv4> asIPv4(const SOCKADDR* address) {
  if (address == nullptr) return std::nullopt;
  if (address->sa_family == AF_INET) {
    SOCKADDR_IN v4;
    std::memcpy(&v4, address, sizeof v4);
    return bytes(v4.sin_addr);
  }
  if (address->sa_family == AF_INET6) {
    SOCKADDR_IN6 v6;
    std::memcpy(&v6, address, sizeof v6);
    if (!IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) return std::nullopt;
    IPv4 out;
    // The IPv4 address is the last 4 of the 16 bytes, as in ::ffff:10.0.0.5.
    std::memcpy(out.data(), v6.sin6_addr.s6_addr + 12, out.size());
    return out;
  }
  return std::nullopt;
}

// Starts Winsock on the first call and remembers the result, so a failed start is not tried again.
bool winsockReady() {
  static const bool ready = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

}  // namespace

std::vector<IPv4> interfaceIPv4Addresses() {
  constexpr ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER |
                          GAA_FLAG_SKIP_FRIENDLY_NAME;
  std::vector<IPv4> out;
  ULONG size = 16 * 1024;
  std::unique_ptr<unsigned char[]> buffer;
  // Starting as an overflow lets the first pass into the loop.
  ULONG result = ERROR_BUFFER_OVERFLOW;
  // The list can grow between the call that sizes it and the one that fills it.
  for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer = std::make_unique<unsigned char[]>(size);
    auto* list = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get());
    // On overflow the call writes the size it needs into size. If 16384 bytes are too few and
    // 20000 are needed, the next pass allocates 20000.
    result = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, list, &size);
  }
  // Also covers a list that still did not fit after three tries.
  if (result != NO_ERROR) return out;
  // The adapters and their addresses lie inside buffer, which must live until the walk ends.
  for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.get()); adapter != nullptr;
       adapter = adapter->Next) {
    if (adapter->OperStatus != IfOperStatusUp) continue;
    for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
         unicast = unicast->Next) {
      if (auto address = asIPv4(unicast->Address.lpSockaddr)) out.push_back(*address);
    }
  }
  return out;
}

// Connecting a UDP socket to a documentation address sends nothing and only picks the outgoing interface.
std::optional<IPv4> defaultRouteIPv4Address() {
  if (!winsockReady()) return std::nullopt;
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return std::nullopt;
  SOCKADDR_IN remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(9);
  inet_pton(AF_INET, "192.0.2.1", &remote.sin_addr);
  std::optional<IPv4> local;
  SOCKADDR_IN bound{};
  int length = sizeof bound;
  // Without a route connect fails and local stays empty; the socket is closed either way.
  if (connect(s, reinterpret_cast<const SOCKADDR*>(&remote), sizeof remote) == 0 &&
      getsockname(s, reinterpret_cast<SOCKADDR*>(&bound), &length) == 0 && bound.sin_family == AF_INET) {
    local = bytes(bound.sin_addr);
  }
  closesocket(s);
  return local;
}

}  // namespace platform
