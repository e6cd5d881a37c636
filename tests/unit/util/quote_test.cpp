/*
 * Checks quote against a table of inputs and their double-quoted, escaped forms.
 */
#include "util/quote.h"

#include <gtest/gtest.h>

namespace {

TEST(Quote, EscapesAsGoDoes) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"789", R"("789")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"a\nb\tc\r", R"("a\nb\tc\r")"},
      {"\x01\x7f", R"("\x01\x7f")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"a\xff", R"("a\xff")"},
      {"\xc2\xa0|\xe2\x80\xa8|\xef\xbb\xbf", R"("\u00a0|\u2028|\ufeff")"},
      {"\xf3\xb0\x80\x80", R"("\U000f0000")"},
  };
  for (const auto& c : cases) EXPECT_EQ(util::quote(c.in), c.want) << c.in;
}

}  // namespace
