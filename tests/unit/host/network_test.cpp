/*
 * Checks the ordering of address lists and the form of the addresses this machine reports.
 */
#include "platform/network.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Network, PreferredAddressMovesToTheFront) {
  struct Case {
    std::vector<std::string> addresses;
    std::string preferred;
    std::vector<std::string> expected;
  };
  // The others keep their order, and a preferred address that is not in the list is not added.
  const Case cases[] = {
      {{"10.0.0.5", "192.168.1.20", "172.16.0.9"}, "172.16.0.9", {"172.16.0.9", "10.0.0.5", "192.168.1.20"}},
      {{"10.0.0.5", "192.168.1.20"}, "10.0.0.5", {"10.0.0.5", "192.168.1.20"}},
      {{"10.0.0.5", "192.168.1.20"}, "192.168.9.9", {"10.0.0.5", "192.168.1.20"}},
      {{}, "10.0.0.5", {}},
  };
  // Copied, because the call reorders the list in place.
  for (auto c : cases) {
    platform::preferFirst(c.addresses, c.preferred);
    EXPECT_EQ(c.addresses, c.expected) << c.preferred;
  }
}

TEST(Network, MachineAddressesAreRoutableIPv4) {
  for (const auto& address : platform::localIPv4Addresses()) {
    int a, b, c, d;
    char extra;
    // The trailing %c makes the count 5 if anything follows the fourth number.
    ASSERT_EQ(std::sscanf(address.c_str(), "%d.%d.%d.%d%c", &a, &b, &c, &d, &extra), 4) << address;
    EXPECT_NE(a, 127) << address;
    // 169.254.x.x is link-local and, like loopback, of no use to other machines.
    EXPECT_FALSE(a == 169 && b == 254) << address;
  }
}

}  // namespace
