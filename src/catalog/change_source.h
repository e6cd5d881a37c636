#pragma once
// Where a write of products comes from, as the price history and the import history tell it to the owner.
// A model header: the API names the source of each write it asks the store for.
#include <optional>
#include <string>
#include <string_view>

namespace catalog {

enum class SourceKind {
  HandEdit,         // the products view
  Bulk,             // the bulk import endpoint
  File,             // a file import, or the first run of a saved file import
  Database,         // a database import, or the first run of a saved database import
  SavedImport,      // a saved import run again by hand
  ScheduledImport,  // a saved import run by the scheduler
  Bling,
  Undo,  // the undo of an import run
};

// Who started an import run.
enum class StartedBy { Panel, Scheduler, API };

struct ChangeSource {
  SourceKind kind = SourceKind::HandEdit;
  std::string name;  // the file, saved import or database, where the source has one
  StartedBy startedBy = StartedBy::Panel;
};

// The stored and JSON names: "edit", "bulk", "file", "database", "saved", "scheduled", "bling", "undo";
// "panel", "scheduler", "api".
std::string_view sourceKindName(SourceKind kind);
std::optional<SourceKind> parseSourceKind(std::string_view name);
std::string_view startedByName(StartedBy by);

}  // namespace catalog
