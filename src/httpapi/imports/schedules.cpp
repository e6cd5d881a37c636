// Import schedules: the endpoints that set and remove them, their storage in "import.schedules", and the
// scheduler that claims due imports and records each run's outcome.
#include "httpapi/imports/schedules.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "catalog/store.h"
#include "httpapi/imports/routes.h"
#include "httpapi/imports/saved_imports.h"
#include "httpapi/imports/schedule_json.h"
#include "httpapi/imports/state.h"
#include "httpapi/jsonio.h"
#include "httpapi/routes.h"
#include "util/log.h"
#include "util/quote.h"

namespace httpapi {
namespace {

constexpr std::string_view schedulesKey = "import.schedules";

util::Time localNow(Server& server) { return util::toLocal(server.clock()); }

void importSchedules(Server& server, const http::Request&, http::Response& response) {
  ScheduleMap schedules;
  {
    std::lock_guard lock(server.imports->schedules.mu);
    schedules = loadSchedules(server);
  }
  writeJSON(response, 200, schedules);
}

void importSchedule(Server& server, const http::Request& request, http::Response& response) {
  auto id = itemKey(request, "/api/import/schedules/");
  schedule::Schedule rule;
  if (!decodeJSON(response, request, rule)) return;
  if (auto valid = rule.Validate(); !valid) return writeError(response, 400, valid.error().text());
  // The target is checked before the lock: these read the store.
  if (*id == "bling") {
    if (!server.imports->bling.connected || !server.imports->bling.connected(server)) {
      return writeError(response, 400, "conecte-se ao Bling antes de agendar");
    }
  } else if (!server.store.ImportProfile(*id)) {
    return writeError(response, 404, "importacao salva nao encontrada");
  }
  scheduledImport entry;
  {
    std::lock_guard lock(server.imports->schedules.mu);
    ScheduleMap schedules = loadSchedules(server);
    entry = schedules[*id];
    entry.Schedule = std::move(rule);
    entry.NextRun = entry.Schedule.Next(localNow(server));
    schedules[*id] = entry;
    if (auto saved = saveSchedules(server, schedules); !saved) {
      util::logf("save import schedule: {}", saved.error().text());
      return writeError(response, 500, "nao foi possivel salvar o agendamento");
    }
  }
  writeJSON(response, 200, entry);
}

void deleteSchedule(Server& server, const http::Request& request, http::Response& response) {
  auto id = itemKey(request, "/api/import/schedules/");
  if (auto removed = removeSchedule(server, *id); !removed) {
    util::logf("remove import schedule: {}", removed.error().text());
    return writeError(response, 500, "nao foi possivel remover o agendamento");
  }
  response.status = 204;
}

// Runs started by the scheduler, so that it can wait for them before it returns. The threads share the
// count with it, so the last one may still be leaving when the waiter has gone.
class RunGroup {
public:
  void start(std::function<void()> run) {
    {
      std::lock_guard lock(shared_->mu);
      ++shared_->active;
    }
    std::thread([shared = shared_, run = std::move(run)] {
      util::runLoggingFailures("scheduled import", run);
      std::lock_guard lock(shared->mu);
      if (--shared->active == 0) shared->idle.notify_all();
    }).detach();
  }
  void wait() {
    std::unique_lock lock(shared_->mu);
    shared_->idle.wait(lock, [this] { return shared_->active == 0; });
  }

private:
  struct Shared {
    std::mutex mu;
    std::condition_variable idle;
    int active = 0;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace

ScheduleMap loadSchedules(Server& server) {
  ScheduleMap schedules;
  auto stored = server.store.Setting(schedulesKey);
  if (!stored) return schedules;
  // Members a later version may add are no reason to lose the schedules.
  if (auto read = json::decode(*stored, schedules, json::DecodeOptions{false, true}); !read) {
    util::logf("read import schedules: {}", read.error().text());
  }
  return schedules;
}

util::Status saveSchedules(Server& server, const ScheduleMap& schedules) {
  return server.store.PutSetting(schedulesKey, json::encode(schedules));
}

util::Status removeSchedule(Server& server, std::string_view id) {
  std::lock_guard lock(server.imports->schedules.mu);
  ScheduleMap schedules = loadSchedules(server);
  auto entry = schedules.find(std::string(id));
  if (entry == schedules.end()) return {};
  schedules.erase(entry);
  return saveSchedules(server, schedules);
}

std::vector<std::string> claimDueImports(Server& server, util::Time now) {
  scheduleState& state = server.imports->schedules;
  std::lock_guard lock(state.mu);
  ScheduleMap schedules = loadSchedules(server);
  std::vector<std::string> claimed;
  for (auto& [id, entry] : schedules) {
    if (state.running.count(id) != 0 || entry.NextRun.isZero() || entry.NextRun > now) continue;
    // Counted from now: occurrences missed while the server was down are not repeated one by one.
    entry.NextRun = entry.Schedule.Next(now);
    claimed.push_back(id);
  }
  if (claimed.empty()) return claimed;
  if (auto saved = saveSchedules(server, schedules); !saved) {
    util::logf("update import schedules: {}", saved.error().text());
    return {};
  }
  state.running.insert(claimed.begin(), claimed.end());
  return claimed;
}

void runScheduledImport(Server& server, const std::string& id, const util::Context& ctx) {
  const util::Time started = localNow(server);
  // A run that throws is a failed run like any other: recorded, and the schedule goes on.
  util::Result<size_t> imported = util::Error("importacao interrompida por uma falha interna");
  util::runLoggingFailures("scheduled import " + id, [&] { imported = executeImport(server, id, ctx); });

  scheduleState& state = server.imports->schedules;
  std::lock_guard lock(state.mu);
  state.running.erase(id);
  // A run the server's stop cut short is no outcome to show.
  if (!imported && ctx.stopRequested()) return;
  ScheduleMap schedules = loadSchedules(server);
  auto found = schedules.find(id);
  if (found == schedules.end()) return;  // removed during the run
  scheduledImport& entry = found->second;
  const std::optional<util::Error>& busy = server.imports->bling.busy;
  if (!imported && busy && imported.error().is(*busy)) {
    entry.NextRun = started;  // due again at the next tick
  } else if (!imported) {
    util::logf("scheduled import {}: {}", util::quote(id), imported.error().text());
    entry.LastRun = started;
    entry.LastError = imported.error().text();
    entry.LastImported = 0;
  } else {
    util::logf("scheduled import {}: {} products", util::quote(id), *imported);
    entry.LastRun = started;
    entry.LastError.clear();
    entry.LastImported = static_cast<int64_t>(*imported);
  }
  if (auto saved = saveSchedules(server, schedules); !saved) {
    util::logf("update import schedule: {}", saved.error().text());
  }
}

void RunScheduler(Server& server, std::stop_token stop) {
  const util::Context ctx = util::Context(stop).withStop(server.stopping.get_token());
  RunGroup runs;
  std::mutex mu;
  std::condition_variable_any tick;
  while (!stop.stop_requested()) {
    util::runLoggingFailures("import scheduler", [&] {
      for (const std::string& id : claimDueImports(server, localNow(server))) {
        runs.start([&server, id, ctx] { runScheduledImport(server, id, ctx); });
      }
    });
    std::unique_lock lock(mu);
    tick.wait_for(lock, stop, server.imports->schedulerTick, [] { return false; });
  }
  runs.wait();
}

void bindScheduleRoutes(Server&, RouteTable& routes) {
  routes.guardedRoute("/api/import/schedules", {{"GET", importSchedules}});
  routes.guardedItemRoute("/api/import/schedules/", {{"PUT", importSchedule}, {"DELETE", deleteSchedule}});
}

}  // namespace httpapi
