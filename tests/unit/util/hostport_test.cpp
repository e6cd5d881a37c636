/*
 * Runs splitHostPort over a table of addresses and checks the host and port it yields, or its
 * refusal.
 */
#include "util/hostport.h"

#include <gtest/gtest.h>

namespace {

TEST(HostPort, SplitsLikeTheStandardNetworkLibrary) {
  struct Case {
    std::string_view address;
    bool ok;
    std::string_view host, port;
  };
  // An empty host or port is accepted as long as the colon is there. A host with colons of its own
  // needs brackets, so [::1]:5000 splits and ::1:80 fails.
  const Case cases[] = {
      {"0.0.0.0:8080", true, "0.0.0.0", "8080"},
      {":9090", true, "", "9090"},
      {"[::1]:5000", true, "::1", "5000"},
      {"[fe80::1%eth0]:80", true, "fe80::1%eth0", "80"},
      {"host:", true, "host", ""},
      {"192.168.0.10", false, "", ""},
      {"::1:80", false, "", ""},
      {"[::1]", false, "", ""},
      {"[::1]80", false, "", ""},
      {"[::1]:80:90", false, "", ""},
      {"a[b]:80", false, "", ""},
      {"a]:80", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    // A marker no case expects, so that a write to host on a failed split shows up.
    std::string_view host = "untouched", port = "untouched";
    ASSERT_EQ(util::splitHostPort(c.address, host, port), c.ok) << c.address;
    if (c.ok) {
      EXPECT_EQ(host, c.host) << c.address;
      EXPECT_EQ(port, c.port) << c.address;
    } else {
      EXPECT_EQ(host, "untouched");
    }
  }
}

}  // namespace
