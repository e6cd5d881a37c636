#pragma once
// The common result of every tabular reader, and the preview the panel shows of it.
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

Preview importPreview(const Table& table);

}  // namespace importdata
