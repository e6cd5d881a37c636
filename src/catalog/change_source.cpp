/*
 * Converts the source and starter of a product write to their stored names, and source names back
 * to kinds.
 */
#include "catalog/change_source.h"

#include <array>
#include <utility>

namespace catalog {
namespace {

// Both directions read this one table, so they cannot disagree. A kind without a row would get an
// empty name and could not be parsed back.
constexpr std::array<std::pair<SourceKind, std::string_view>, 8> kindNames{{
    {SourceKind::HandEdit, "edit"},
    {SourceKind::Bulk, "bulk"},
    {SourceKind::File, "file"},
    {SourceKind::Database, "database"},
    {SourceKind::SavedImport, "saved"},
    {SourceKind::ScheduledImport, "scheduled"},
    {SourceKind::Bling, "bling"},
    {SourceKind::Undo, "undo"},
}};

}  // namespace

std::string_view sourceKindName(SourceKind kind) {
  for (const auto& [k, name] : kindNames) {
    if (k == kind) return name;
  }
  return "";
}

// The match is exact, case included; an unknown name gives nullopt, for the caller to handle.
std::optional<SourceKind> parseSourceKind(std::string_view name) {
  for (const auto& [kind, n] : kindNames) {
    if (n == name) return kind;
  }
  return std::nullopt;
}

std::string_view startedByName(StartedBy by) {
  switch (by) {
    case StartedBy::Panel: return "panel";
    case StartedBy::Scheduler: return "scheduler";
    case StartedBy::API: return "api";
  }
  return "";
}

}  // namespace catalog
