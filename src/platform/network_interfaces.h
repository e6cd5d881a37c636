#pragma once
// What the machine's address list (network.h) asks of the system: one implementation per system.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

using IPv4 = std::array<uint8_t, 4>;  // in network order

// Every IPv4 address of the interfaces that are up, in enumeration order; IPv4-mapped IPv6 addresses
// count as the IPv4 address they carry. A failure gives an empty list.
std::vector<IPv4> interfaceIPv4Addresses();

// The local address of the default route's interface, when there is one.
std::optional<IPv4> defaultRouteIPv4Address();

}  // namespace platform
