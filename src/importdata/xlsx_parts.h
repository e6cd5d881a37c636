#pragma once
// The parts of a workbook read whole (each under the per-part limit): the workbook, relationships, shared
// strings and styles.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "importdata/number_format.h"
#include "importdata/xml_stream.h"
#include "importdata/zip_archive.h"
#include "util/result.h"

namespace importdata {

// Streams one part of the archive through an XML handler.
util::Status parseXMLPart(ZipArchive& archive, const std::string& path, uint64_t maxBytes, XMLHandler& handler);

// A relationship target resolved against the folder of the part that names it ("worksheets/sheet1.xml"
// from "xl/" is "xl/worksheets/sheet1.xml"; "/xl/x.xml" is absolute).
std::string resolvePartPath(std::string_view folder, std::string_view target);

// Decodes the "_xHHHH_" escapes spreadsheets write for characters XML cannot carry ("_x000D_").
void decodeEscapes(std::string& text);

struct WorkbookPart {
  struct SheetRef {
    std::string name;
    std::string relationId;
  };
  bool date1904 = false;
  std::vector<SheetRef> sheets;  // in workbook order
};
util::Result<WorkbookPart> readWorkbookPart(ZipArchive& archive, const std::string& path, uint64_t maxBytes);

struct Relationship {
  std::string type;
  std::string target;
  bool external = false;
};
using Relationships = std::map<std::string, Relationship>;  // by id
util::Result<Relationships> readRelationships(ZipArchive& archive, const std::string& path, uint64_t maxBytes);

// The shared string table, packed: one buffer and an end offset per string.
class SharedStrings {
public:
  size_t size() const { return ends_.size(); }
  std::string_view at(size_t i) const;
  void add(std::string_view text);
  // Gives back the room left over from growing, once the table is read.
  void shrinkToFit();

private:
  std::string pool_;
  std::vector<size_t> ends_;
};
util::Result<SharedStrings> readSharedStrings(ZipArchive& archive, const std::string& path, uint64_t maxBytes);

// The number format of each cell style.
class CellStyles {
public:
  // The format of a cell's style index; nullptr for General (and for indexes the workbook lacks).
  const NumberFormat* format(size_t styleIndex) const;

  std::vector<int> xfFormatIds;                       // numFmtId of each cellXfs entry
  std::map<int, std::string> customCodes;             // numFmts of the workbook, by id
  std::map<int, std::unique_ptr<NumberFormat>> formats;  // parsed, for every id in use
};
util::Result<CellStyles> readStyles(ZipArchive& archive, const std::string& path, uint64_t maxBytes);

}  // namespace importdata
