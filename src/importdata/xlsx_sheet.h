#pragma once
// Streaming one worksheet part into a SheetRowSink.
#include <cstdint>
#include <string>

#include "importdata/xlsx_parts.h"
#include "importdata/xlsx_workbook.h"

namespace importdata {

struct SheetContext {
  const SharedStrings& strings;
  const CellStyles& styles;
  bool date1904 = false;
  uint64_t maxTextBytes = 0;  // one cell's text held while it is read
};

util::Status readSheet(ZipArchive& archive, const std::string& path, uint64_t maxBytes, const SheetContext& context,
                       SheetRowSink& sink);

// The 0-based column of a cell reference ("A1" 0, "AA10" 26); false when it is none or past XFD.
bool parseCellColumn(std::string_view reference, size_t& column);

}  // namespace importdata
