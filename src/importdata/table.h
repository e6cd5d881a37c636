#pragma once
// The common result of every tabular reader, the preview the panel shows of it, and the sink through
// which a reader hands a table over row by row.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "importdata/bad_rows.h"

namespace importdata {

// A header row and data rows of text cells. Every row has exactly as many cells as Headers.
struct Table {
  std::vector<std::string> Headers;
  std::vector<std::vector<std::string>> Rows;
};

struct Preview {
  std::vector<std::string> Headers;
  std::vector<std::vector<std::string>> Rows;  // the first MaxPreviewRows rows
  size_t Count = 0;                            // all data rows of the table
  std::string Encoding;                        // the text encoding read, when the source has one to tell
};

// Receives a table while a reader reads it, so that a caller keeps only what it needs (a preview, the
// products) instead of every cell. The header comes once, then the data rows in order, each exactly as
// wide as the header. A data row the reader cannot build comes as a bad row in its place, and the rows
// after it still come; past MaxRows nothing more does. Whether the table stands is the reader's verdict,
// given after the last row: its first bad row refuses it, unless the sink skips bad rows.
class TableSink {
public:
  virtual ~TableSink() = default;
  // rowsHint: at most that many data rows follow, when the reader can tell cheaply; 0 when it cannot.
  virtual void header(const std::vector<std::string>& headers, size_t rowsHint) = 0;
  virtual void row(const std::vector<std::string>& cells) = 0;
  // A data row that could not be built (too many cells, a cell too long).
  virtual void badRow(const RowFault&) {}
  // The line where the source stopped being readable (a CSV quoting error); the verdict refuses the table.
  virtual void unreadableLine(const RowFault&) {}
  // The source's text encoding, when it has one to tell (a CSV file does).
  virtual void textEncoding(std::string_view) {}
  // True when the owner chose to leave bad rows out: they no longer refuse the table.
  virtual bool skipsBadRows() const { return false; }
};

// Keeps the whole table.
class TableCollector : public TableSink {
public:
  void header(const std::vector<std::string>& headers, size_t rowsHint) override;
  void row(const std::vector<std::string>& cells) override;

  Table table;
};

// Keeps only what a preview shows, and the rows that keep the table from standing.
class PreviewCollector : public TableSink {
public:
  void header(const std::vector<std::string>& headers, size_t rowsHint) override;
  void row(const std::vector<std::string>& cells) override;
  void badRow(const RowFault& fault) override { badRows.add(fault); }
  void unreadableLine(const RowFault& fault) override { badRows.add(fault); }
  void textEncoding(std::string_view name) override { preview.Encoding = name; }

  Preview preview;
  BadRows badRows;
};

Preview importPreview(const Table& table);

// Hands a table already in memory to a sink.
void sendTable(const Table& table, TableSink& sink);

}  // namespace importdata
