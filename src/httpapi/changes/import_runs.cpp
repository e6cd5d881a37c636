// The import history for the panel: the runs kept, one run with its largest price changes, and its undo.
#include <charconv>
#include <optional>
#include <string>

#include "catalog/store.h"
#include "httpapi/changes/changes_json.h"
#include "httpapi/changes/routes.h"
#include "httpapi/jsonio.h"
#include "httpapi/started_by.h"
#include "httpapi/store_errors.h"
#include "util/log.h"

namespace httpapi {
namespace {

// Answers for the import runs the store has recorded: the whole list, one run, or the undo of one.
// The last two read the run's number from the path through runID, and answer 404 before touching
// the store when it is not a positive integer. Store errors then become statuses: undo picks out
// its two conflicts as 409 and leaves the rest to answerStoreError, as reading a run does.
constexpr std::string_view runPrefix = "/api/import/runs/";
// Shared by the malformed number and the unknown run, so the panel sees the same text for both.
constexpr std::string_view runNotFound = "importacao nao encontrada no historico";

// The record's bound travels with it, for the panel to say.
struct importRunList {
  // Must stay the first member: importRuns fills the list by position and lets the two below keep
  // their defaults.
  std::vector<catalog::ImportRun> runs;
  // The retention is divided as seconds, and whole division drops a part of a day.
  int64_t keptDays = catalog::importRunRetention / (24 * 60 * 60);
  int64_t maxRuns = catalog::maxImportRuns;
};

}  // namespace
}  // namespace httpapi

template <>
struct json::Record<httpapi::importRunList> {
  using R = httpapi::importRunList;
  static constexpr auto fields = std::make_tuple(json::field("runs", &R::runs), json::field("kept_days", &R::keptDays),
                                                 json::field("max_runs", &R::maxRuns));
};

namespace httpapi {
namespace {

std::optional<int64_t> runID(const http::Request& request) {
  // A named copy, because from_chars returns a pointer into this text that is compared below.
  const std::string key = *itemKey(request, runPrefix);
  int64_t id = 0;
  auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), id);
  // "12" gives 12; "12x", "0", "-3" and a number too large for 64 bits give nullopt.
  if (ec != std::errc() || end != key.data() + key.size() || id <= 0) return std::nullopt;
  return id;
}

void importRuns(Server& server, const http::Request&, http::Response& response) {
  writeJSON(response, 200, importRunList{server.store.ImportRuns()});
}

void importRun(Server& server, const http::Request& request, http::Response& response) {
  auto id = runID(request);
  if (!id) return writeError(response, 404, runNotFound);
  auto run = server.store.ImportRun(*id);
  if (!run) {
    return answerStoreError(response, run.error(),
                            {runNotFound, "nao foi possivel ler a importacao", "read import run " + std::to_string(*id)});
  }
  writeJSON(response, 200, *run);
}

// POST "/api/import/runs/<id>/undo": {"restored", "removed", "kept" (the products changed since, left as
// they are), "more_kept"}.
void undoImportRun(Server& server, const http::Request& request, http::Response& response) {
  auto id = runID(request);
  if (!id) return writeError(response, 404, runNotFound);
  // The store is also told who asked for the undo, taken from the request.
  auto undone = server.store.UndoImportRun(*id, startedBy(request));
  if (!undone) {
    const util::Error& error = undone.error();
    // The two conflicts are tested before the general answer, which has no text for them. 409
    // tells the panel that the run exists but can no longer be undone.
    if (error.is(catalog::ErrRunUndone)) return writeError(response, 409, "esta importacao ja foi desfeita");
    if (error.is(catalog::ErrRunExpired)) {
      return writeError(response, 409, "esta importacao nao pode mais ser desfeita: o historico ja descartou o que ela substituiu");
    }
    return answerStoreError(response, error,
                            {runNotFound, "nao foi possivel desfazer a importacao", "undo import run " + std::to_string(*id)});
  }
  writeJSON(response, 200, *undone);
}

}  // namespace

void bindImportRunRoutes(Server&, RouteTable& routes) {
  routes.guardedRoute("/api/import/runs", {{"GET", importRuns}});
  routes.guardedItemRoute(std::string(runPrefix), {{"GET", importRun}});
  // The undo has a route of its own, by POST, so that reading a run by GET never changes the
  // catalogue.
  routes.guardedItemActionRoute(std::string(runPrefix), "undo", {{"POST", undoImportRun}});
}

}  // namespace httpapi
