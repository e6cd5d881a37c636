/*
 * Reads the first sheet of an XLSX workbook and passes it on as a header plus data rows. The
 * workbook pushes rows into an adapter that keeps the first row as the header; when that row ends,
 * the adapter creates the builder which takes the rows after it. Limits and the builder's own
 * fault are judged only once the sheet has been read. The entry points turn exceptions into an
 * error for people, and one of them collects the rows into a whole table.
 */
#include "importdata/excel.h"

#include <exception>
#include <optional>

#include <fmt/format.h>

#include "importdata/limits.h"
#include "importdata/table_builder.h"
#include "importdata/xlsx_workbook.h"

namespace importdata {
namespace {

// The first row is the header; the builder takes the rest.
class SheetTable : public SheetRowSink {
public:
  explicit SheetTable(TableSink& sink) : sink_(sink) {}

  // The header is taken off the count; a row of 0 or 1 gives 0, since the unsigned subtraction
  // would wrap around for 0.
  void lastRowHint(size_t row) override { dataRowsHint_ = row > 1 ? row - 1 : 0; }

  void beginRow() override {
    if (builder_) builder_->beginRow();
  }

  void cell(size_t column, std::string_view text) override {
    if (builder_) {
      builder_->setCell(column, text);
    } else if (column < MaxColumns) {
      if (headers_.size() <= column) headers_.resize(column + 1);
      headers_[column].assign(text);
    }
  }

  void endRow(size_t cellCount) override {
    if (builder_) {
      builder_->endRow(cellCount);
      return;
    }
    // The true width is kept even when the names are dropped, because headerFits() is asked only
    // after reading has finished.
    headerCells_ = cellCount;
    if (headerFits()) headers_.resize(cellCount);
    else headers_.clear();
    builder_.emplace(headers_, dataRowsHint_, sink_);
  }

  bool headerFits() const { return headerCells_ <= MaxColumns; }
  // The 1 added is the header row, so a sheet with only a header counts 1 and one without rows
  // counts 0.
  size_t rows() const { return builder_ ? builder_->rowCount() + 1 : 0; }
  TableBuilder& builder() { return *builder_; }

private:
  TableSink& sink_;
  std::vector<std::string> headers_;
  size_t dataRowsHint_ = 0;
  size_t headerCells_ = 0;
  std::optional<TableBuilder> builder_;
};

util::Status readFirstSheet(std::string_view bytes, TableSink& tableSink) {
  auto workbook = Workbook::open(bytes);
  if (!workbook) return util::Error("nao foi possivel ler a planilha; use um arquivo Excel XLSX valido");
  if (workbook->sheets().empty()) return util::Error("a planilha nao contem abas");

  SheetTable sink(tableSink);
  if (!workbook->readRows(0, sink)) return util::Error("nao foi possivel ler a primeira aba da planilha");
  if (sink.rows() < 2) return util::Error("a primeira aba precisa ter um cabecalho e pelo menos um produto");
  if (!sink.headerFits()) return util::Error(fmt::format("a planilha excede o limite de {} colunas", MaxColumns));

  // Rows are judged in order: the row limit is the fault of the first row past it.
  TableBuilder& builder = sink.builder();
  const auto fault = builder.refusingFault();
  // Row 1 is the header and rows 2 to MaxRows + 1 hold data, so a fault in one of those is
  // reported before the row limit.
  const size_t firstRowPastLimit = MaxRows + 2;
  if (builder.rowCount() > MaxRows && (!fault || fault->row >= firstRowPastLimit)) {
    return util::Error(fmt::format("a planilha excede o limite de {} produtos", MaxRows));
  }
  if (fault) return fault->error;
  return {};
}

}  // namespace

util::Status ReadExcel(std::string_view bytes, TableSink& sink) {
  try {
    return readFirstSheet(bytes, sink);
  } catch (const std::exception&) {
    // Out of memory inside the XML or ZIP library: the file is as unreadable as a broken one.
    return util::Error("nao foi possivel ler a primeira aba da planilha");
  }
}

util::Result<Table> ReadExcel(std::string_view bytes) {
  TableCollector collector;
  if (util::Status read = ReadExcel(bytes, collector); !read) return read.error();
  return std::move(collector.table);
}

}  // namespace importdata
