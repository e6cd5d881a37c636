#pragma once
// Reading an uploaded or saved XLSX workbook into a Table.
#include <string_view>

#include "importdata/table.h"
#include "util/result.h"

namespace importdata {

// Reads the workbook's first sheet into sink. An error's text is for people; after one, what the sink
// was given is no table to use. At most 100 MiB are inflated from the file in all, and at most 20 MiB of one
// part are held in memory.
util::Status ReadExcel(std::string_view bytes, TableSink& sink);

// The whole table of the workbook's first sheet.
util::Result<Table> ReadExcel(std::string_view bytes);

}  // namespace importdata
