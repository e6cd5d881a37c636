/*
 * Implements the two collecting sinks and the loop that plays an in-memory table into a sink,
 * header first; importPreview joins the two.
 */
#include "importdata/table.h"

#include <algorithm>

#include "importdata/limits.h"

namespace importdata {

void TableCollector::header(const std::vector<std::string>& headers, size_t rowsHint) {
  table.Headers = headers;
  // The hint only sizes the reservation, and the cap bounds it at 50000 rows whatever the reader
  // claims.
  table.Rows.reserve(std::min(rowsHint, MaxRows));
}

void TableCollector::row(const std::vector<std::string>& cells) { table.Rows.push_back(cells); }

void PreviewCollector::header(const std::vector<std::string>& headers, size_t) { preview.Headers = headers; }

void PreviewCollector::row(const std::vector<std::string>& cells) {
  if (preview.Rows.size() < MaxPreviewRows) preview.Rows.push_back(cells);
  // Counted past the kept rows too: 25 rows leave 10 kept and a Count of 25.
  ++preview.Count;
}

Preview importPreview(const Table& table) {
  PreviewCollector collector;
  sendTable(table, collector);
  return std::move(collector.preview);
}

void sendTable(const Table& table, TableSink& sink) {
  sink.header(table.Headers, table.Rows.size());
  for (const auto& row : table.Rows) sink.row(row);
}

}  // namespace importdata
