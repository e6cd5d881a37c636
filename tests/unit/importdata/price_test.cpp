/*
 * Checks that price text becomes exactly one double or no value at all, whichever decimal
 * separator it uses.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "importdata/price.h"

namespace importdata {
namespace {

TEST(ParsePrice, ReadsBrazilianAndEnglishForms) {
  struct Case {
    std::string text;
    double want;
  };
  // With both separators present the last one marks the decimals, so 1.234,56 and 1,234.56 agree.
  // A lone one is also decimal: 1.234 stays 1.234.
  const std::vector<Case> cases = {
      {"R$ 1.234,56", 1234.56}, {"1,234.56", 1234.56},       {"12,5", 12.5},   {"1.234", 1.234},
      {"  7  ", 7},             {"1,234", 1.234},            {"1.234.567,89", 1234567.89},
      {"R$ 12,90", 12.9},       {"12.50", 12.5},             {"R$12,90R$", 12.9}, {"-3,5", -3.5},
      {"+2", 2},                {"1e3", 1000},               {".5", 0.5},     {"5.", 5},
      {"1e-400", 0},            {"\u00a012,90\u00a0", 12.9},
  };
  for (const auto& c : cases) {
    auto got = parsePrice(c.text);
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_DOUBLE_EQ(*got, c.want) << c.text;
  }
}

TEST(ParsePrice, RefusesWhatIsNotOneNumber) {
  // Overflow is refused (1e400), while 1e-400 in the test above underflows to 0.
  for (std::string text : {"", "abc", "1,2,3", "R$", "12 50", "1e", "inf", "NaN", "0x10", "1e400", "r$ 5", "--1", "1.2.3"}) {
    EXPECT_FALSE(parsePrice(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace importdata
