#pragma once
// Builds a Table row by row under the limits every file reader shares: rows padded or cut to the header's
// width, at most MaxColumns cells in a source row, at most MaxCellTextBytes in a kept cell.
//
// A faulty row is not the end of reading: the readers rank other failures above it (a CSV parse error
// further down, the CSV row limit), so the builder goes on counting rows after the first fault, keeps
// nothing more, and leaves the verdict to the reader.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "importdata/limits.h"
#include "importdata/table.h"
#include "util/error.h"

namespace importdata {

struct RowFault {
  size_t row = 0;  // numbered with the header as row 1
  util::Error error;
};

class TableBuilder {
public:
  explicit TableBuilder(std::vector<std::string> headers);

  // One data row: the cells it has (any order, cells beyond the header's width ignored unchecked), then
  // how many cells the source row had.
  void beginRow();
  void setCell(size_t column, std::string_view text);
  void endRow(size_t sourceCells);

  size_t rowCount() const { return rowCount_; }
  const std::optional<RowFault>& firstFault() const { return fault_; }

  Table take() { return std::move(table_); }

private:
  bool storing() const { return !fault_ && rowCount_ < MaxRows; }

  Table table_;
  std::vector<std::string> current_;
  size_t rowCount_ = 0;
  bool cellTooLong_ = false;
  std::optional<RowFault> fault_;
};

}  // namespace importdata
