#include "importdata/table_builder.h"

#include <fmt/format.h>

namespace importdata {

TableBuilder::TableBuilder(std::vector<std::string> headers) { table_.Headers = std::move(headers); }

void TableBuilder::beginRow() {
  cellTooLong_ = false;
  if (storing()) current_.assign(table_.Headers.size(), std::string());
}

void TableBuilder::setCell(size_t column, std::string_view text) {
  if (column >= table_.Headers.size()) return;
  if (text.size() > MaxCellTextBytes) cellTooLong_ = true;
  if (storing() && !cellTooLong_) current_[column].assign(text);
}

void TableBuilder::endRow(size_t sourceCells) {
  bool store = storing();
  ++rowCount_;
  size_t row = rowCount_ + 1;
  if (!fault_ && sourceCells > MaxColumns) {
    fault_ = RowFault{row, util::Error(fmt::format("a linha {} excede o limite de {} colunas", row, MaxColumns))};
  } else if (!fault_ && cellTooLong_) {
    fault_ = RowFault{row, util::Error(fmt::format("a celula na linha {} excede o limite permitido", row))};
  }
  if (fault_) {
    table_.Rows = {};
    return;
  }
  if (store) table_.Rows.push_back(std::move(current_));
}

}  // namespace importdata
