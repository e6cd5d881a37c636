#include "importdata/csv_table.h"

#include <algorithm>

#include <fmt/format.h>

#include "importdata/csv_reader.h"
#include "importdata/limits.h"
#include "importdata/table_builder.h"
#include "importdata/text_encoding.h"
#include "util/text.h"

namespace importdata {

char chooseCSVDelimiter(std::string_view line) {
  auto semicolons = std::count(line.begin(), line.end(), ';');
  auto commas = std::count(line.begin(), line.end(), ',');
  auto tabs = std::count(line.begin(), line.end(), '\t');
  char delimiter = semicolons > commas ? ';' : ',';
  if (tabs > commas && tabs > semicolons) delimiter = '\t';
  return delimiter;
}

util::Status readCSVTable(std::string_view file, TableSink& sink) {
  const CSVText decoded(file);
  const std::string_view content = decoded.text();
  sink.textEncoding(encodingName(decoded.encoding()));
  if (util::trimSpace(content).empty()) return util::Error("o arquivo CSV esta vazio");

  const util::Error tooFewRecords("o CSV deve conter cabecalho e ao menos um produto");
  CSVReader reader(content, chooseCSVDelimiter(firstLine(content)));
  CSVRecord record;
  // The answer stays the same; the sink learns the line to mend.
  auto invalid = [&] {
    sink.unreadableLine(csvSyntaxFault(reader.syntaxError()));
    return util::Error("arquivo CSV invalido");
  };

  // One field more than allowed is enough to tell a header that is too wide.
  auto header = reader.next(record, MaxColumns + 1);
  if (!header) return invalid();
  if (!*header) return tooFewRecords;
  const bool headerFits = record.size() >= 1 && record.size() <= MaxColumns;
  std::vector<std::string> headers;
  if (headerFits) {
    for (size_t i = 0; i < record.kept(); ++i) headers.emplace_back(record.field(i));
  }

  // Parse errors anywhere rank above every table limit, so the whole file is read before judging.
  // Records are no more than the lines left, which is cheap to count and lets a sink size its rows.
  const size_t linesLeft = static_cast<size_t>(std::count(content.begin(), content.end(), '\n'));
  TableBuilder builder(headers, linesLeft, sink);
  const size_t width = headerFits ? record.size() : 0;
  for (;;) {
    auto more = reader.next(record, width);
    if (!more) return invalid();
    if (!*more) break;
    builder.beginRow();
    for (size_t i = 0; i < record.kept(); ++i) builder.setCell(i, record.field(i));
    builder.endRow(record.size());
  }

  if (builder.rowCount() == 0) return tooFewRecords;
  if (!headerFits) return util::Error(fmt::format("o CSV deve conter de 1 a {} colunas", MaxColumns));
  if (builder.rowCount() > MaxRows) return util::Error(fmt::format("o CSV excede o limite de {} produtos", MaxRows));
  if (const auto fault = builder.refusingFault()) return fault->error;
  return {};
}

util::Result<Table> readCSVTable(std::string_view content) {
  TableCollector collector;
  if (util::Status read = readCSVTable(content, collector); !read) return read.error();
  return std::move(collector.table);
}

}  // namespace importdata
