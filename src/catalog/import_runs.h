#pragma once
// The record of import runs: each import that wrote the catalogue, whatever its source and whoever started
// it, with its counts. What a run replaced stays in the price history (product_changes.h) as its rows, so
// the run can be undone while they are kept.
#include <cstdint>
#include <string>
#include <vector>

#include "catalog/import_changes.h"
#include "util/error.h"
#include "util/time.h"

namespace catalog {

// Runs of the last 30 days, at most this many: a schedule every hour stays within it.
inline constexpr int64_t importRunRetention = 30 * 24 * 60 * 60;  // seconds
inline constexpr int64_t maxImportRuns = 1000;
// Products an undo left alone that its answer names; the rest are counted.
inline constexpr size_t maxListedKept = 100;

// The run was undone already.
extern const util::Error ErrRunUndone;
// The history no longer holds everything the run replaced (pruned for its size).
extern const util::Error ErrRunExpired;

struct ImportRun {
  int64_t ID = 0;
  util::Time At;
  std::string Source;  // sourceKindName (change_source.h)
  std::string SourceName;
  std::string StartedBy;  // startedByName
  // What the run did, counted as the dry run counts; its largest price changes only where one run is read.
  ImportChanges Changes;
  util::Time UndoneAt;  // zero: not undone
  bool Undoable = false;
};

// A product an undo left as it is, changed after the run; its values now (none: deleted since).
struct KeptProduct {
  std::string Barcode;
  std::string Name;
  bool Deleted = false;
};

struct UndoneRun {
  int64_t Restored = 0;  // products given back the values the run replaced
  int64_t Removed = 0;   // products the run had created
  std::vector<KeptProduct> Kept;  // at most maxListedKept
  int64_t MoreKept = 0;
};

}  // namespace catalog
