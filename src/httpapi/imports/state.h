#pragma once
// The imports family's state.
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "httpapi/server.h"
#include "importdata/database/engines.h"
#include "importdata/saved_import.h"
#include "util/context.h"
#include "util/error.h"
#include "util/result.h"

namespace httpapi {

// Guards every read-modify-write of "import.schedules" and the ids running. Taken before the store's
// lock, never while holding it.
struct scheduleState {
  std::mutex mu;
  std::set<std::string> running;
};

// The Bling import as the scheduler needs it; the assembly fills it in from the bling family.
struct blingImportHooks {
  // One complete import; when one is already running, an error that is busy.
  std::function<util::Result<size_t>(Server&, const util::Context&)> run;
  // Whether a connection (a refresh token) is stored.
  std::function<bool(Server&)> connected;
  std::optional<util::Error> busy;  // errImportBusy, recognised by identity
};

struct importsState {
  importsState() { database.engines = &importdata::database::allEngines(); }

  scheduleState schedules;
  blingImportHooks bling;
  // The scheduler's period; tests shorten it.
  std::chrono::steady_clock::duration schedulerTick = std::chrono::seconds(20);
  // External database sources, for previews, imports and saved imports. Tests shorten the limits before
  // serving; nothing changes them afterwards, so they need no lock.
  importdata::DatabaseSource database;
};

}  // namespace httpapi
