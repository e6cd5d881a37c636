#pragma once
// Schedules of saved imports (and of the Bling import, id "bling"), kept in the setting
// "import.schedules", and the scheduler that starts due imports: never two runs of one id at once.
#include <chrono>
#include <map>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "httpapi/server.h"
#include "schedule/schedule.h"
#include "util/context.h"
#include "util/result.h"
#include "util/time.h"

namespace httpapi {

inline constexpr std::chrono::seconds schedulerInterval{20};

struct scheduledImport {
  schedule::Schedule Schedule;
  util::Time NextRun;  // local time; the zero time when none could be computed
  util::Time LastRun;  // start of the last scheduled run that ended; zero: none yet
  std::string LastError;
  int64_t LastImported = 0;
};
using ScheduleMap = std::map<std::string, scheduledImport>;

// The caller holds the schedules' lock. A stored value that does not read is logged and what could be
// read is used.
ScheduleMap loadSchedules(Server& server);
util::Status saveSchedules(Server& server, const ScheduleMap& schedules);
// Removes id's entry, if any; takes the lock.
util::Status removeSchedule(Server& server, std::string_view id);

// Under the lock: the ids due at now that are not running, each given its next occurrence after now and
// marked running. Nothing is claimed when the advanced entries cannot be saved.
std::vector<std::string> claimDueImports(Server& server, util::Time now);
// Runs a claimed import to its end, then records its outcome (unless its entry went meanwhile) and
// releases the id. A busy Bling import makes the entry due again at once, its last outcome kept.
void runScheduledImport(Server& server, const std::string& id, const util::Context& ctx);

// Claims at once and then every interval, each claimed id run on a thread of its own, until stop. Before
// returning it waits for the runs it started, which the same stop cuts short (nothing half written).
void RunScheduler(Server& server, std::stop_token stop);

}  // namespace httpapi
