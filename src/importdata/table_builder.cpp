/*
 * Counts and checks each row, then passes it to the sink as a good or a bad one. A reader calls
 * beginRow, setCell for the cells it has, then endRow. Rows past MaxRows are still counted and
 * checked, but neither stored nor handed over.
 */
#include "importdata/table_builder.h"

#include <fmt/format.h>

namespace importdata {

TableBuilder::TableBuilder(const std::vector<std::string>& headers, size_t rowsHint, TableSink& sink)
    : sink_(sink), current_(headers.size()) {
  sink_.header(headers, rowsHint);
}

void TableBuilder::beginRow() {
  cellTooLong_ = false;
  if (forwarding()) {
    for (auto& cell : current_) cell.clear();
  }
}

void TableBuilder::setCell(size_t column, std::string_view text) {
  if (column >= current_.size()) return;
  if (text.size() > MaxCellTextBytes) cellTooLong_ = true;
  if (forwarding() && !cellTooLong_) current_[column].assign(text);
}

void TableBuilder::endRow(size_t sourceCells) {
  // Read before the count goes up, so the row that brings rowCount_ to MaxRows is still handed
  // over and the next one is not.
  bool forward = forwarding();
  ++rowCount_;
  // The header is row 1, so the first data row is reported as 2.
  size_t row = rowCount_ + 1;
  std::optional<RowFault> fault;
  if (sourceCells > MaxColumns) {
    fault = RowFault{row, util::Error(fmt::format("a linha {} excede o limite de {} colunas", row, MaxColumns))};
  } else if (cellTooLong_) {
    fault = RowFault{row, util::Error(fmt::format("a celula na linha {} excede o limite permitido", row))};
  }
  if (fault && !fault_) fault_ = fault;
  if (!forward) return;
  if (fault) {
    sink_.badRow(*fault);
  } else {
    sink_.row(current_);
  }
}

std::optional<RowFault> TableBuilder::refusingFault() const {
  if (sink_.skipsBadRows()) return std::nullopt;
  return fault_;
}

}  // namespace importdata
