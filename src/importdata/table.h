#pragma once
// The common result of every tabular reader, the preview the panel shows of it, and the sink through
// which a reader hands a table over row by row.
#include <cstddef>
#include <string>
#include <vector>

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
};

// Receives a table while a reader reads it, so that a caller keeps only what it needs (a preview, the
// products) instead of every cell. The header comes once, then the data rows in order, each exactly as
// wide as the header. A reader stops handing rows over at its first faulty row and past MaxRows; whether
// the table stands is the reader's verdict, given after the last row.
class TableSink {
public:
  virtual ~TableSink() = default;
  // rowsHint: at most that many data rows follow, when the reader can tell cheaply; 0 when it cannot.
  virtual void header(const std::vector<std::string>& headers, size_t rowsHint) = 0;
  virtual void row(const std::vector<std::string>& cells) = 0;
};

// Keeps the whole table.
class TableCollector : public TableSink {
public:
  void header(const std::vector<std::string>& headers, size_t rowsHint) override;
  void row(const std::vector<std::string>& cells) override;

  Table table;
};

// Keeps only what a preview shows.
class PreviewCollector : public TableSink {
public:
  void header(const std::vector<std::string>& headers, size_t rowsHint) override;
  void row(const std::vector<std::string>& cells) override;

  Preview preview;
};

Preview importPreview(const Table& table);

// Hands a table already in memory to a sink.
void sendTable(const Table& table, TableSink& sink);

}  // namespace importdata
