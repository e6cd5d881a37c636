/*
 * Opens a workbook in two stages. open reads the workbook part and its relationships, and resolves
 * each sheet, the shared strings and the styles to a path in the archive. readRows loads the
 * strings and styles on its first use, keeps them in the state for later sheets, and then streams
 * the chosen sheet into the sink. The archive lives in the same state, since each later read goes
 * back to it.
 */
#include "importdata/xlsx_workbook.h"

#include <optional>

#include "importdata/xlsx_parts.h"
#include "importdata/xlsx_sheet.h"
#include "importdata/zip_archive.h"

namespace importdata {
namespace {

constexpr std::string_view workbookPath = "xl/workbook.xml";
constexpr std::string_view workbookRelationshipsPath = "xl/_rels/workbook.xml.rels";
constexpr std::string_view workbookFolder = "xl/";

// Compares only the last segment of the type, so the URI before it may vary. The slash is
// required: "a/styles" is of kind "styles", while "a/mystyles" and a bare "styles" are not.
bool hasType(const Relationship& r, std::string_view kind) {
  std::string_view type = r.type;
  return type.size() > kind.size() && type.substr(type.size() - kind.size()) == kind &&
         type[type.size() - kind.size() - 1] == '/';
}

// The part of the first relationship of a kind, or the usual path when the workbook names none.
std::string partOfType(const Relationships& relationships, std::string_view kind, std::string_view usual) {
  // The map is ordered by id, so with several matches the lowest id in string order wins, not the
  // first in the file.
  for (const auto& [id, r] : relationships) {
    if (hasType(r, kind) && !r.external) return resolvePartPath(workbookFolder, r.target);
  }
  return std::string(usual);
}

}  // namespace

struct Workbook::State {
  State(ZipArchive a, const WorkbookLimits& l) : archive(std::move(a)), limits(l) {}

  ZipArchive archive;
  WorkbookLimits limits;
  bool date1904 = false;
  std::vector<Sheet> sheets;
  std::string sharedStringsPath;
  std::string stylesPath;
  // Read once, when a sheet is first read.
  std::optional<SharedStrings> strings;
  std::optional<CellStyles> styles;
};

// The constructor, moves and destructor are defined here because unique_ptr needs the complete
// State to delete it. A moved-from workbook has no state, so sheets() and readRows must not be
// called on it.
Workbook::Workbook(std::unique_ptr<State> state) : state_(std::move(state)) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

util::Result<Workbook> Workbook::open(std::string_view bytes, const WorkbookLimits& limits) {
  auto archive = ZipArchive::open(bytes, limits.maxInflatedBytes);
  if (!archive) return archive.error();
  auto workbook = readWorkbookPart(*archive, std::string(workbookPath), limits.maxPartBytes);
  if (!workbook) return workbook.error();
  auto relationships = readRelationships(*archive, std::string(workbookRelationshipsPath), limits.maxPartBytes);
  if (!relationships) return relationships.error();

  // The archive moves into the state here, so reads through the local one must come before this
  // line.
  auto state = std::make_unique<State>(std::move(*archive), limits);
  state->date1904 = workbook->date1904;
  for (const auto& ref : workbook->sheets) {
    auto r = relationships->find(ref.relationId);
    // One sheet without a part inside the archive fails the whole open, so each entry of sheets
    // has a resolved path.
    if (r == relationships->end() || r->second.external) {
      return util::Error("sheet " + ref.name + " has no part");
    }
    state->sheets.push_back({ref.name, resolvePartPath(workbookFolder, r->second.target)});
  }
  state->sharedStringsPath = partOfType(*relationships, "sharedStrings", "xl/sharedStrings.xml");
  state->stylesPath = partOfType(*relationships, "styles", "xl/styles.xml");
  return Workbook(std::move(state));
}

const std::vector<Workbook::Sheet>& Workbook::sheets() const { return state_->sheets; }

util::Status Workbook::readRows(size_t sheet, SheetRowSink& sink) {
  State& s = *state_;
  if (sheet >= s.sheets.size()) return util::Error("no such sheet");
  // A missing part is stored as an empty table, so it is not looked up again. After a failed read
  // strings stays unset, and the next call tries again.
  if (!s.strings) {
    SharedStrings none;
    if (s.archive.has(s.sharedStringsPath)) {
      auto read = readSharedStrings(s.archive, s.sharedStringsPath, s.limits.maxPartBytes);
      if (!read) return read.error();
      none = std::move(*read);
    }
    s.strings = std::move(none);
  }
  // Without a styles part no index has a format, and numbers are shown as General.
  if (!s.styles) {
    CellStyles none;
    if (s.archive.has(s.stylesPath)) {
      auto read = readStyles(s.archive, s.stylesPath, s.limits.maxPartBytes);
      if (!read) return read.error();
      none = std::move(*read);
    }
    s.styles = std::move(none);
  }
  // The sheet streams, so only the archive's total bounds it; a single text is held up to the part limit.
  SheetContext context{*s.strings, *s.styles, s.date1904, s.limits.maxPartBytes};
  return readSheet(s.archive, s.sheets[sheet].part, s.limits.maxInflatedBytes, context, sink);
}

}  // namespace importdata
