#include "importdata/table.h"

#include <algorithm>

#include "importdata/limits.h"

namespace importdata {

Preview importPreview(const Table& table) {
  Preview preview;
  preview.Headers = table.Headers;
  size_t shown = std::min(table.Rows.size(), MaxPreviewRows);
  preview.Rows.assign(table.Rows.begin(), table.Rows.begin() + static_cast<std::ptrdiff_t>(shown));
  preview.Count = table.Rows.size();
  return preview;
}

}  // namespace importdata
