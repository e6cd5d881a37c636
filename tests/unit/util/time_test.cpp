/*
 * Checks formatting and parsing of times held as Unix seconds, nanoseconds and an offset in
 * seconds. formatTime writes UTC whatever the offset, while formatRFC3339 writes the time at its
 * own offset. parseRFC3339 reports bad text by returning false, and parseTime gives the zero time
 * for it.
 */
#include "util/time.h"

#include <gtest/gtest.h>

namespace {

TEST(StoredTime, FractionTrimmedAndUTC) {
  util::Time whole{1700000405, 0, 0};
  EXPECT_EQ(util::formatTime(whole), "2023-11-14T22:20:05Z");
  EXPECT_EQ(util::formatTime(util::Time{1700000405, 120000000, 0}), "2023-11-14T22:20:05.12Z");
  EXPECT_EQ(util::formatTime(util::Time{1700000405, 1, -10800}), "2023-11-14T22:20:05.000000001Z");
  // A default Time is the first instant of year 1, not the Unix epoch.
  EXPECT_EQ(util::formatTime(util::Time{}), "0001-01-01T00:00:00Z");
}

TEST(StoredTime, OwnOffsetWhenShown) {
  // The offset of -10800 seconds is three hours, so 22:20:05 in UTC shows as 19:20:05.
  EXPECT_EQ(util::formatRFC3339(util::Time{1700000405, 500000000, -10800}), "2023-11-14T19:20:05.5-03:00");
}

TEST(StoredTime, ParseRoundTripsAndRejects) {
  struct Case {
    const char* text;
    bool valid;
    int64_t unix;
  };
  const Case cases[] = {
      {"2023-11-14T22:20:05Z", true, 1700000405},
      {"2023-11-14T19:20:05-03:00", true, 1700000405},
      {"2023-11-14T22:20:05.12Z", true, 1700000405},
      {"0001-01-01T00:00:00Z", true, util::Time::zeroUnix},
      {"2023-11-14 22:20:05", false, 0},
      {"2023-02-30T00:00:00Z", false, 0},
      {"", false, 0},
      {"2023-11-14T22:20:05.Z", false, 0},
  };
  for (const auto& c : cases) {
    util::Time t;
    EXPECT_EQ(util::parseRFC3339(c.text, t), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(t.unixSeconds, c.unix) << c.text;
    } else {
      EXPECT_TRUE(util::parseTime(c.text).isZero()) << c.text;
    }
  }
  // The table compares whole seconds only, so this is what checks that the fraction survives
  // parsing.
  EXPECT_EQ(util::formatTime(util::parseTime("2023-11-14T22:20:05.12Z")), "2023-11-14T22:20:05.12Z");
}

}  // namespace
