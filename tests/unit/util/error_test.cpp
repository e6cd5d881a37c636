/*
 * Checks that errors compare by identity rather than by text, and that a result holds either a
 * value or an error.
 */
#include "util/error.h"
#include "util/result.h"

#include <gtest/gtest.h>

namespace {

const util::Error errMissing = util::Error::sentinel("missing");

TEST(Error, WrappingKeepsTextAndIdentity) {
  util::Error e = errMissing.wrap("load row").wrap("open catalog");
  EXPECT_EQ(e.text(), "open catalog: load row: missing");
  EXPECT_TRUE(e.is(errMissing));
  EXPECT_FALSE(util::Error("missing").is(errMissing));
  EXPECT_FALSE(e.is(util::Error::sentinel("missing")));
}

TEST(Error, BecauseClassifiesAndKeepsTheCause) {
  const util::Error errWrite = util::Error::sentinel("write");
  // The cause's text follows the new one, and is() matches both sentinels, so a caller can test
  // for either the class or the cause.
  util::Error e = errWrite.because(errMissing.wrap("load row"));
  EXPECT_EQ(e.text(), "write: load row: missing");
  EXPECT_TRUE(e.is(errWrite));
  EXPECT_TRUE(e.is(errMissing));
}

TEST(Result, HoldsValueOrError) {
  util::Result<int> good = 4;
  util::Result<int> bad = util::Error("no");
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, 4);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "no");
  // A default Status means success.
  util::Status ok;
  EXPECT_TRUE(ok);
}

}  // namespace
