/*
 * Field tables that json::decode and json::encode use for a schedule rule and the entry holding
 * it; renaming a member here also changes what loadSchedules can read back from settings already
 * stored.
 */
#pragma once
// The JSON members of schedules: one form for the stored setting and the API.
#include <tuple>

#include "httpapi/imports/schedules.h"
#include "json/json.h"

template <>
struct json::Record<schedule::Schedule> {
  using R = schedule::Schedule;
  static constexpr auto fields = std::make_tuple(
      json::field("frequency", &R::Frequency), json::field("time", &R::Time),
      json::field("interval_hours", &R::IntervalHours, json::omitEmpty),
      json::field("weekdays", &R::Weekdays, json::omitEmpty), json::field("month_day", &R::MonthDay, json::omitEmpty));
};

template <>
struct json::Record<httpapi::scheduledImport> {
  using R = httpapi::scheduledImport;
  // A failed run's last_imported of 0 is still written, while last_error drops out once a success
  // clears it.
  static constexpr auto fields = std::make_tuple(
      json::field("schedule", &R::Schedule), json::field("next_run", &R::NextRun),
      json::field("last_run", &R::LastRun, json::omitEmpty), json::field("last_error", &R::LastError, json::omitEmpty),
      json::field("last_imported", &R::LastImported));
};
