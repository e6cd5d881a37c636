#pragma once
// Reading an uploaded or saved XLSX workbook into a Table.
#include <string_view>

#include "importdata/table.h"
#include "util/result.h"

namespace importdata {

// The table of the workbook's first sheet, or an error whose text is for people. At most 100 MiB are
// inflated from the file in all, and at most 20 MiB of one part are held in memory.
util::Result<Table> ReadExcel(std::string_view bytes);

}  // namespace importdata
