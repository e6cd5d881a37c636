#pragma once
// What the Bling endpoints keep between requests: the OAuth states handed out and the import job. Only
// the bling family and new.cpp include this.
#include <cstdint>
#include <map>
#include <optional>
#include <mutex>
#include <string>
#include <thread>

#include "catalog/import_changes.h"
#include "util/time.h"

namespace httpapi {

struct blingJob {
  bool Running = false;
  int64_t Done = 0;      // active Bling products handled so far
  int64_t Imported = 0;  // written by the finished job
  int64_t Skipped = 0;   // without barcode or name at Bling, or refused by the product rules
  std::string Error;     // why the finished job failed
  bool Finished = false;
  util::Time StartedAt;  // zero before the first job since the server started
  // A dry run's end: its products wait under this preview id for the owner's confirmation, and what they
  // would change.
  std::string PreviewID;
  std::optional<catalog::ImportChanges> Changes;
};

struct blingState {
  // Guards states and job, and only for map and record operations: never held while Bling is called or
  // the store is written, nor together with another lock.
  std::mutex mu;
  std::map<std::string, util::Time> states;  // OAuth state → expiry; each good for one callback
  blingJob job;

  // The background import started from the panel. Only the request that claimed the job slot replaces
  // it (workerMu keeps two such requests from racing on the handle); declared last, so that it is
  // stopped and joined before the fields it uses go.
  std::mutex workerMu;
  std::jthread worker;
};

}  // namespace httpapi
