#pragma once
// Checks a table row by row under the limits every file reader shares, and hands it to a TableSink: rows
// padded or cut to the header's width, at most MaxColumns cells in a source row, at most MaxCellTextBytes
// in a kept cell.
//
// A faulty row is not the end of reading: the readers rank other failures above it (a CSV parse error
// further down, the CSV row limit), and the owner wants every bad row listed. So the builder hands each
// faulty row over as a bad row, goes on with the rows after it, and leaves the verdict to the reader.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "importdata/bad_rows.h"
#include "importdata/limits.h"
#include "importdata/table.h"

namespace importdata {

class TableBuilder {
public:
  // Hands the header to sink at once; rowsHint as for TableSink::header.
  TableBuilder(const std::vector<std::string>& headers, size_t rowsHint, TableSink& sink);

  // One data row: the cells it has (any order, cells beyond the header's width ignored unchecked), then
  // how many cells the source row had.
  void beginRow();
  void setCell(size_t column, std::string_view text);
  void endRow(size_t sourceCells);

  size_t rowCount() const { return rowCount_; }
  const std::optional<RowFault>& firstFault() const { return fault_; }
  // The first faulty row when it refuses the table: always, unless the sink skips bad rows.
  std::optional<RowFault> refusingFault() const;

private:
  bool forwarding() const { return rowCount_ < MaxRows; }

  TableSink& sink_;
  std::vector<std::string> current_;  // as wide as the header; reused from row to row
  size_t rowCount_ = 0;
  bool cellTooLong_ = false;
  std::optional<RowFault> fault_;
};

}  // namespace importdata
