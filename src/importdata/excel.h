#pragma once
// Reading an uploaded or saved XLSX workbook into a Table.
#include <string_view>

#include "importdata/table.h"
#include "util/result.h"

namespace importdata {

// Reads the workbook's first sheet into sink; an error's text is for people, and when there is one the
// sink's rows are no table. At most 100 MiB are inflated from the file in all, and at most 20 MiB of one
// part are held in memory.
util::Status ReadExcel(std::string_view bytes, TableSink& sink);

// The whole table of the workbook's first sheet.
util::Result<Table> ReadExcel(std::string_view bytes);

}  // namespace importdata
