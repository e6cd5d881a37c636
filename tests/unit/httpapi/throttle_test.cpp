/*
 * Checks that an address with too many failed attempts must wait, that a success clears its count
 * and that the table of addresses stays bounded. The fixture replaces the throttle's clock with
 * its own now, so tests move time by adding to it and never sleep.
 */
#include "httpapi/auth/throttle.h"

#include <gtest/gtest.h>

#include <string>

namespace httpapi {
namespace {

using namespace std::chrono_literals;

class FailureThrottleTest : public ::testing::Test {
protected:
  // The clock reads now at each call, so a later change to now takes effect at once.
  FailureThrottleTest() { throttle.clock = [this] { return now; }; }
  void failTimes(std::string_view address, int times) {
    for (int i = 0; i < times; ++i) throttle.failed(address);
  }
  failureThrottle throttle;
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 24h;
};

TEST_F(FailureThrottleTest, AnAddressPastItsFailuresWaitsForTheEndOfItsWindow) {
  for (int i = 0; i < failureThrottle::maxFailures; ++i) {
    EXPECT_EQ(throttle.wait("10.0.0.1:5000"), 0s) << i;
    throttle.failed("10.0.0.1:" + std::to_string(5000 + i));  // a new connection each time counts the same
    now += 1s;
  }
  // The window runs from the first failure, and the five failures, one second apart, have used up
  // 5 s of it. Port 6000 is new, so only the address counts.
  EXPECT_EQ(throttle.wait("10.0.0.1:6000"), failureThrottle::window - 5s);
  EXPECT_EQ(throttle.wait("10.0.0.2:6000"), 0s) << "another address is not slowed";
  now += failureThrottle::window - 5s;
  EXPECT_EQ(throttle.wait("10.0.0.1:6000"), 0s);
  throttle.failed("10.0.0.1:6000");  // a new window: one failure is not enough
  EXPECT_EQ(throttle.wait("10.0.0.1:6000"), 0s);
}

TEST_F(FailureThrottleTest, SuccessClearsTheCount) {
  // One failure short of the limit, then a success, then one more: without the reset this last
  // failure would reach maxFailures.
  failTimes("[2001:db8::1]:443", failureThrottle::maxFailures - 1);
  throttle.succeeded("[2001:db8::1]:444");
  throttle.failed("[2001:db8::1]:443");
  EXPECT_EQ(throttle.wait("[2001:db8::1]:443"), 0s);
}

// Many addresses cannot grow the table without end: the oldest entry gives way.
TEST_F(FailureThrottleTest, RemembersABoundedNumberOfAddresses) {
  failTimes("10.0.0.1:1", failureThrottle::maxFailures);
  ASSERT_GT(throttle.wait("10.0.0.1:1"), 0s);
  // Makes the first address strictly the oldest entry, so that it is the one to give way.
  now += 1s;
  for (size_t i = 0; i < failureThrottle::maxAddresses; ++i) {
    // Splitting i over two octets keeps the addresses distinct: 300 gives 10.1.1.44.
    throttle.failed("10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ":1");
  }
  EXPECT_EQ(throttle.wait("10.0.0.1:1"), 0s);
}

}  // namespace
}  // namespace httpapi
