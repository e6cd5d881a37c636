/*
 * Checks the two questions a Schedule answers: Validate tells whether its members make sense, and
 * Next gives the first run strictly after an instant, or the zero time if the schedule is not
 * valid. Small builders make the schedules, and expectNext runs tables of them against RFC 3339
 * text. Next reads the local calendar, so an InZone must be alive while instants are computed and
 * formatted. The tables check single steps; the last test feeds each result back into Next to walk
 * over a clock change.
 */
#include "schedule/schedule.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/local_time.h"
#include "util/time.h"

namespace schedule {
namespace {

// Runs each test in the zone it names and gives the machine's zone back afterwards. A test skips where
// the process cannot switch zones.
class InZone {
public:
  // The zone belongs to the whole process, not to this object. The destructor goes back to the
  // machine's zone and not to the one set before, so two of these must not overlap; tests that
  // need two zones use separate blocks.
  explicit InZone(const char* zone) : switched(platform::setLocalZone(zone)) {}
  ~InZone() {
    if (switched) platform::setLocalZone("");
  }
  // Callers must look at this first: when it is false, the machine's zone still applies and the
  // expected times do not hold.
  const bool switched;
};
constexpr const char* cannotSwitchZones =
    "this system cannot switch the process's time zone (Windows keeps the machine's)";

util::Time at(const char* text) {
  util::Time t;
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used here. A bad
  // literal marks the test as failed, but the test goes on.
  EXPECT_TRUE(util::parseRFC3339(text, t)) << text;
  return t;
}

// The members are frequency, time, interval in hours, weekdays and day of the month. Those a
// frequency does not use stay zero or empty.
Schedule daily(std::string time) { return Schedule{"daily", std::move(time), 0, {}, 0}; }
Schedule hourly(int64_t hours, std::string time) { return Schedule{"hourly", std::move(time), hours, {}, 0}; }
Schedule weekly(std::vector<int64_t> days, std::string time) {
  return Schedule{"weekly", std::move(time), 0, std::move(days), 0};
}
Schedule monthly(int64_t day, std::string time) { return Schedule{"monthly", std::move(time), 0, {}, day}; }

TEST(Schedule, ValidateReportsTheFirstFault) {
  const std::string badTime = "informe um horario valido no formato HH:MM";
  struct Case {
    Schedule schedule;
    std::string message;  // empty: valid
  };
  // The hour may have one or two digits, the minutes need exactly two, and nothing may surround
  // them. Weekdays run from 0, Sunday, to 6, and may repeat or come in any order. Day 31 is valid
  // although some months are shorter, since Next falls back to the last day.
  const std::vector<Case> cases = {
      {daily("6:05"), ""},
      {daily("06:05"), ""},
      {daily("0:00"), ""},
      {daily("23:59"), ""},
      {daily("6:5"), badTime},
      {daily("24:00"), badTime},
      {daily("06:60"), badTime},
      {daily("06:05 "), badTime},
      {daily(" 06:05"), badTime},
      {daily("006:05"), badTime},
      {daily("06-05"), badTime},
      {daily("+6:05"), badTime},
      {daily(""), badTime},
      {Schedule{"yearly", "6:5", 0, {}, 0}, badTime},  // the time is judged first
      {Schedule{"yearly", "06:05", 0, {}, 0}, "selecione uma frequencia valida"},
      {Schedule{"Daily", "06:05", 0, {}, 0}, "selecione uma frequencia valida"},
      {hourly(5, "06:05"), "selecione um intervalo de horas valido"},
      {hourly(0, "06:05"), "selecione um intervalo de horas valido"},
      {hourly(24, "06:05"), "selecione um intervalo de horas valido"},
      {hourly(12, "06:05"), ""},
      {weekly({7}, "06:05"), "dia da semana invalido"},
      {weekly({-1}, "06:05"), "dia da semana invalido"},
      {weekly({}, "06:05"), "selecione ao menos um dia da semana"},
      {weekly({1, 1, 6, 0}, "06:05"), ""},
      {monthly(0, "06:05"), "informe um dia do mes entre 1 e 31"},
      {monthly(32, "06:05"), "informe um dia do mes entre 1 e 31"},
      {monthly(31, "06:05"), ""},
      // Members of other frequencies are ignored.
      {Schedule{"daily", "06:05", 5, {9}, 40}, ""},
  };
  for (const auto& c : cases) {
    auto verdict = c.schedule.Validate();
    // The verdict is true when the schedule is valid, and only a failed one has an error to read.
    std::string got = verdict ? "" : verdict.error().text();
    EXPECT_EQ(got, c.message) << c.schedule.Frequency << " " << c.schedule.Time;
  }
}

struct NextCase {
  Schedule schedule;
  const char* after;
  // Compared as text, so the offset has to match too, not just the instant. This tells the two
  // passes of a repeated hour apart.
  const char* next;  // as written in the local zone; "" for the zero time
};

void expectNext(const std::vector<NextCase>& cases) {
  for (const auto& c : cases) {
    util::Time next = c.schedule.Next(at(c.after));
    std::string got = next.isZero() ? "" : util::formatRFC3339(next);
    EXPECT_EQ(got, c.next) << c.schedule.Frequency << " " << c.schedule.Time << " after " << c.after;
  }
}

TEST(Schedule, NextFollowsTheRuleOnTheCalendar) {
  InZone zone("UTC");
  if (!zone.switched) {
    GTEST_SKIP() << cannotSwitchZones;
  }
  // 2025-03-03 is a Monday. For hourly rules the time is an anchor, not the first run of the day:
  // every 6 hours from 07:30 means 01:30, 07:30, 13:30 and 19:30, so after midnight comes 01:30.
  // Monthly day 31 falls on 30 April, but the run after that is 31 May: the shorter month does not
  // change the day asked for.
  expectNext({
      {daily("06:00"), "2025-03-03T05:59:59Z", "2025-03-03T06:00:00Z"},
      {daily("06:00"), "2025-03-03T06:00:00Z", "2025-03-04T06:00:00Z"},  // the exact instant is not next
      {daily("06:00"), "2025-03-03T05:59:59.999Z", "2025-03-03T06:00:00Z"},
      {daily("6:00"), "2025-12-31T23:00:00Z", "2026-01-01T06:00:00Z"},
      {weekly({1}, "08:00"), "2025-03-03T08:00:01Z", "2025-03-10T08:00:00Z"},  // Monday to next Monday
      {weekly({1}, "08:00"), "2025-03-03T07:00:00Z", "2025-03-03T08:00:00Z"},
      {weekly({0, 6}, "08:00"), "2025-03-07T09:00:00Z", "2025-03-08T08:00:00Z"},  // Friday to Saturday
      {weekly({5}, "08:00"), "2025-03-07T09:00:00Z", "2025-03-14T08:00:00Z"},    // a full week on
      {hourly(4, "02:15"), "2025-03-03T23:00:00Z", "2025-03-04T02:15:00Z"},
      {hourly(4, "02:15"), "2025-03-03T10:14:00Z", "2025-03-03T10:15:00Z"},
      {hourly(4, "02:15"), "2025-03-03T10:15:00Z", "2025-03-03T14:15:00Z"},
      {hourly(6, "07:30"), "2025-03-03T00:00:00Z", "2025-03-03T01:30:00Z"},
      {hourly(6, "07:30"), "2025-03-03T19:30:00Z", "2025-03-04T01:30:00Z"},
      {hourly(1, "00:59"), "2025-03-03T23:59:00Z", "2025-03-04T00:59:00Z"},
      {monthly(31, "00:30"), "2025-04-10T00:00:00Z", "2025-04-30T00:30:00Z"},
      {monthly(31, "00:30"), "2025-04-30T00:30:00Z", "2025-05-31T00:30:00Z"},
      {monthly(31, "00:30"), "2025-12-31T00:30:00Z", "2026-01-31T00:30:00Z"},
      {monthly(29, "10:00"), "2025-02-10T00:00:00Z", "2025-02-28T10:00:00Z"},  // not a leap year
      {monthly(29, "10:00"), "2024-02-10T00:00:00Z", "2024-02-29T10:00:00Z"},
      {monthly(30, "10:00"), "2024-01-30T11:00:00Z", "2024-02-29T10:00:00Z"},
      {monthly(1, "10:00"), "2025-01-31T11:00:00Z", "2025-02-01T10:00:00Z"},
      {Schedule{"daily", "25:00", 0, {}, 0}, "2025-03-03T00:00:00Z", ""},
      {hourly(5, "01:00"), "2025-03-03T00:00:00Z", ""},
  });
}

TEST(Schedule, NextReadsTheLocalCalendarNotUTC) {
  InZone zone("America/Sao_Paulo");
  if (!zone.switched) {
    GTEST_SKIP() << cannotSwitchZones;
  }
  // In the last case 08:00Z is 05:00 in Sao Paulo, so 06:00 is still to come that day; read as
  // UTC, it would already have passed. In the monthly case the run at 23:00 on 30 April is already
  // 1 May in UTC.
  expectNext({
      // 22:00 on a Monday in Sao Paulo is already Tuesday in UTC.
      {weekly({1}, "22:00"), "2025-03-03T12:00:00-03:00", "2025-03-03T22:00:00-03:00"},
      {daily("01:00"), "2025-03-03T23:30:00-03:00", "2025-03-04T01:00:00-03:00"},
      {monthly(31, "23:00"), "2025-04-30T20:00:00-03:00", "2025-04-30T23:00:00-03:00"},
      // An instant given in another offset is read on the local clock.
      {daily("06:00"), "2025-03-03T08:00:00Z", "2025-03-03T06:00:00-03:00"},
  });
}

TEST(Schedule, NextAcrossClockChanges) {
  {
    // 2018-11-04: clocks went from 00:00 to 01:00; 2018-02-17: from 00:00 (18th) back to 23:00.
    InZone zone("America/Sao_Paulo");
    if (!zone.switched) {
      GTEST_SKIP() << cannotSwitchZones;
    }
    // 00:30 does not exist on 4 November, so that run moves forward by the hour skipped, to 01:30,
    // and the next day returns to 00:30. On 17 February 23:30 comes twice and only the first, at
    // -02:00, is a run. From 23:45-02:00 the second 23:30 is still 45 minutes ahead, and is passed
    // over.
    expectNext({
        {daily("00:30"), "2018-11-03T00:30:00-03:00", "2018-11-04T01:30:00-02:00"},
        {daily("00:30"), "2018-11-04T01:30:00-02:00", "2018-11-05T00:30:00-02:00"},
        {daily("00:00"), "2018-11-03T12:00:00-03:00", "2018-11-04T01:00:00-02:00"},
        {daily("01:00"), "2018-11-03T23:59:59-03:00", "2018-11-04T01:00:00-02:00"},
        {daily("23:30"), "2018-02-16T23:30:00-02:00", "2018-02-17T23:30:00-02:00"},
        {daily("23:30"), "2018-02-17T23:30:00-02:00", "2018-02-18T23:30:00-03:00"},
        {daily("23:30"), "2018-02-17T23:45:00-02:00", "2018-02-18T23:30:00-03:00"},
    });
  }
  {
    // 2018-03-25: 02:00 became 03:00; 2018-10-28: 03:00 became 02:00 again.
    InZone zone("Europe/Berlin");
    if (!zone.switched) {
      GTEST_SKIP() << cannotSwitchZones;
    }
    // In spring the hourly run at the missing 02:00 lands on 03:00+02:00, the same instant as the
    // regular 03:00 run, so the next is 04:00 and not 03:00 again. In autumn the repeated 02:00 is
    // left out: from 02:00+02:00 to 03:00+01:00 two hours pass.
    expectNext({
        {daily("02:30"), "2018-03-24T02:30:00+01:00", "2018-03-25T03:30:00+02:00"},
        {daily("02:30"), "2018-03-25T03:30:00+02:00", "2018-03-26T02:30:00+02:00"},
        {hourly(1, "00:00"), "2018-03-25T01:30:00+01:00", "2018-03-25T03:00:00+02:00"},
        {hourly(1, "00:00"), "2018-03-25T03:00:00+02:00", "2018-03-25T04:00:00+02:00"},
        {daily("02:30"), "2018-10-27T02:30:00+02:00", "2018-10-28T02:30:00+02:00"},
        {daily("02:30"), "2018-10-28T02:30:00+02:00", "2018-10-29T02:30:00+01:00"},
        {hourly(1, "00:00"), "2018-10-28T02:00:00+02:00", "2018-10-28T03:00:00+01:00"},
        {monthly(28, "02:30"), "2018-10-01T00:00:00+02:00", "2018-10-28T02:30:00+02:00"},
    });
  }
}

// Following Next from run to run over a clock change: every local day gets exactly one daily run, and
// an hourly rule never runs twice at one wall-clock reading.
TEST(Schedule, RunsFollowedAcrossClockChangesNeitherRepeatNorSkip) {
  struct Walk {
    const char* zone;
    const char* from;
  };
  // Each walk starts less than five days before its clock change, so eight daily runs carry it
  // across. The two zones give one change forward and one back each.
  const std::vector<Walk> walks = {
      {"America/Sao_Paulo", "2018-10-30T12:00:00-03:00"},
      {"America/Sao_Paulo", "2018-02-14T12:00:00-02:00"},
      {"Europe/Berlin", "2018-03-22T12:00:00+01:00"},
      {"Europe/Berlin", "2018-10-25T12:00:00+02:00"},
  };
  for (const auto& w : walks) {
    InZone zone(w.zone);
    if (!zone.switched) {
      GTEST_SKIP() << cannotSwitchZones;
    }
    // These times include readings that are skipped or repeated, and others close to them, in one
    // zone or the other.
    for (const char* time : {"00:00", "00:30", "01:30", "02:00", "02:30", "23:00", "23:30"}) {
      std::map<std::string, int> runsPerDay;
      util::Time t = at(w.from);
      for (int i = 0; i < 8; ++i) {
        util::Time next = daily(time).Next(t);
        // Next must move strictly forward; if it returned its own argument, the walk would stand
        // still.
        ASSERT_GT(next, t) << w.zone << " " << time;
        t = next;
        // The first 10 characters are the local date: 2018-11-04T01:30:00-02:00 counts for
        // 2018-11-04.
        ++runsPerDay[util::formatRFC3339(t).substr(0, 10)];
      }
      // Eight runs on eight different dates mean that no date came up twice.
      EXPECT_EQ(runsPerDay.size(), 8u) << w.zone << " " << time;
      for (const auto& [day, runs] : runsPerDay) EXPECT_EQ(runs, 1) << w.zone << " " << time << " " << day;
    }
    std::map<std::string, int> runsPerReading;
    util::Time t = at(w.from);
    for (int i = 0; i < 8 * 24; ++i) {
      util::Time next = hourly(1, "00:15").Next(t);
      ASSERT_GT(next, t) << w.zone;
      t = next;
      // The first 16 characters end at the minutes and drop the offset. So 02:15+02:00 and
      // 02:15+01:00 share one key, and a run at both would count as 2.
      ++runsPerReading[util::formatRFC3339(t).substr(0, 16)];
    }
    for (const auto& [reading, runs] : runsPerReading) EXPECT_EQ(runs, 1) << w.zone << " " << reading;
  }
}

}  // namespace
}  // namespace schedule
