#pragma once
// The machine's network addresses, for the terminal set-up walk-through.
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The IPv4 addresses of the network interfaces as dotted text, in enumeration order, without loopback
// and link-local ones (IPv4-mapped IPv6 addresses count as IPv4); the address of the default route's
// interface first. An enumeration failure gives an empty list.
std::vector<std::string> localIPv4Addresses();

// Moves preferred to the front when it is in the list, keeping the others in their order; an address
// not in the list is not added.
void preferFirst(std::vector<std::string>& addresses, std::string_view preferred);

}  // namespace platform
