#pragma once
// Our workbook reader for XLSX files: the sheets in workbook order, and one sheet's rows as the text a
// spreadsheet shows. The sheet is streamed, never held whole; the parts it needs (shared strings, styles)
// are held only up to the per-part limit.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace importdata {

struct WorkbookLimits {
  uint64_t maxInflatedBytes = 104857600;  // everything inflated from the archive, all parts together
  uint64_t maxPartBytes = 20971520;       // one part (or one text) held in memory
};

// Receives a sheet's rows in order, from the sheet's first row to its last non-empty one; empty rows in
// between arrive with no cells. A row's cells arrive left to right, only those that show some text.
class SheetRowSink {
public:
  virtual ~SheetRowSink() = default;
  // The last row the sheet says it uses (its dimension), before any row; a hint only, as writers may
  // leave it out or get it wrong.
  virtual void lastRowHint(size_t /*row*/) {}
  virtual void beginRow() = 0;
  virtual void cell(size_t column, std::string_view text) = 0;
  // cellCount: the column after the row's last cell; 0 for an empty row.
  virtual void endRow(size_t cellCount) = 0;
};

class Workbook {
public:
  struct Sheet {
    std::string name;
    std::string part;  // path of its XML part inside the archive
  };

  // bytes must outlive the workbook. Reads the workbook part and its relationships.
  static util::Result<Workbook> open(std::string_view bytes, const WorkbookLimits& limits = {});

  Workbook(Workbook&&) noexcept;
  Workbook& operator=(Workbook&&) noexcept;
  ~Workbook();

  const std::vector<Sheet>& sheets() const;
  util::Status readRows(size_t sheet, SheetRowSink& sink);

private:
  struct State;
  explicit Workbook(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace importdata
