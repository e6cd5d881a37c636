// Held imports stay few, small and short-lived: each id is good for one confirmation, the oldest goes
// past the count or the bytes, and each goes after its lifetime.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "importdata/held_imports.h"

namespace importdata {
namespace {

HeldImport heldOf(size_t products, size_t nameBytes = 10) {
  HeldImport held;
  for (size_t i = 0; i < products; ++i) held.products.add(std::to_string(i), std::string(nameBytes, 'n'), 1, "un");
  return held;
}

TEST(HeldImports, AnIdIsGoodForOneConfirmation) {
  HeldImports held;
  const std::string id = held.hold(heldOf(3)).value();
  EXPECT_EQ(id.size(), 32u);
  auto taken = held.take(id);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->products.size(), 3u);
  EXPECT_FALSE(held.take(id));
  EXPECT_FALSE(held.drop(id));
}

TEST(HeldImports, TheOldestGoesPastTheCountTheBytesOrTheLifetime) {
  {
    HeldImports held;
    std::vector<std::string> ids;
    for (size_t i = 0; i <= HeldImports::maxHeld; ++i) ids.push_back(held.hold(heldOf(1)).value());
    EXPECT_FALSE(held.take(ids[0])) << "past the count";
    EXPECT_TRUE(held.take(ids[1]));
  }
  {
    // Lists of a third of the budget each: the third fits, the fourth pushes out the first.
    HeldImports held;
    const size_t third = HeldImports::maxHeldBytes / 3 / (16 + 5 + 480 + 2);
    std::vector<std::string> ids;
    for (int i = 0; i < 4; ++i) ids.push_back(held.hold(heldOf(third, 480)).value());
    EXPECT_FALSE(held.take(ids[0])) << "past the bytes";
    EXPECT_TRUE(held.take(ids[1]));
  }
  {
    auto now = std::chrono::steady_clock::time_point{};
    HeldImports held([&now] { return now; });
    const std::string early = held.hold(heldOf(1)).value();
    now += HeldImports::lifetime - std::chrono::seconds(1);
    const std::string late = held.hold(heldOf(1)).value();
    now += std::chrono::seconds(1);
    EXPECT_FALSE(held.take(early)) << "past the lifetime";
    EXPECT_TRUE(held.take(late));
  }
}

}  // namespace
}  // namespace importdata
