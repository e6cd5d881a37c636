/*
 * Turns the system's raw interface addresses into dotted text, filtering first and then moving the
 * default route's address to the front.
 */
#include "platform/network.h"

#include <algorithm>

#include "platform/network_interfaces.h"

namespace platform {
namespace {

bool loopbackOrLinkLocal(const IPv4& a) { return a[0] == 127 || (a[0] == 169 && a[1] == 254); }

std::string dotted(const IPv4& a) {
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." + std::to_string(a[3]);
}

}  // namespace

void preferFirst(std::vector<std::string>& addresses, std::string_view preferred) {
  auto found = std::find(addresses.begin(), addresses.end(), preferred);
  // Rotating only up to the match keeps the others in order: a, b, c with c preferred becomes c,
  // a, b.
  if (found != addresses.end()) std::rotate(addresses.begin(), found, found + 1);
}

std::vector<std::string> localIPv4Addresses() {
  std::vector<std::string> addresses;
  for (const IPv4& a : interfaceIPv4Addresses()) {
    if (!loopbackOrLinkLocal(a)) addresses.push_back(dotted(a));
  }
  if (auto route = defaultRouteIPv4Address()) preferFirst(addresses, dotted(*route));
  return addresses;
}

}  // namespace platform
