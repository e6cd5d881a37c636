// Workbooks from outside. The first byte chooses what the rest is: a whole file, or the XML of one part
// (sheet, shared strings or styles) packed into an otherwise sound workbook, so that the fuzzer reaches
// the XML and number-format code instead of stopping at the ZIP layer. Format codes are also rendered
// directly. Rows mapped while read must give what mapping the whole table gives.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "importdata/excel.h"
#include "importdata/limits.h"
#include "importdata/mapping.h"
#include "importdata/number_format.h"
#include "same_products.h"
#include "support/zip_archive.h"

namespace {

const char* ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char* types = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

std::string workbookWith(int part, std::string xml) {
  std::string sheet = std::string("<worksheet xmlns=\"") + ns + "\"><sheetData>"
                      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"1\"><v>45306.25</v></c></row>"
                      "<row r=\"2\"><c r=\"A2\" s=\"2\"><v>1234.5</v></c><c r=\"B2\" t=\"s\"><v>1</v></c></row>"
                      "</sheetData></worksheet>";
  std::string shared = std::string("<sst xmlns=\"") + ns + "\"><si><t>a</t></si><si><r><t>b</t></r></si></sst>";
  std::string styles = std::string("<styleSheet xmlns=\"") + ns + "\"><numFmts><numFmt numFmtId=\"164\" "
                       "formatCode=\"#,##0.00\"/></numFmts><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/>"
                       "<xf numFmtId=\"164\"/></cellXfs></styleSheet>";
  (part == 1 ? sheet : part == 2 ? shared : styles) = std::move(xml);
  // Stored, not deflated: compressing on every run would only slow the fuzzer down.
  return testsupport::zipArchive({
      {"xl/workbook.xml", std::string("<workbook xmlns=\"") + ns + "\" xmlns:r=\"" + rel +
                              "\"><sheets><sheet name=\"a\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">") +
           "<Relationship Id=\"rId1\" Type=\"" + types + "worksheet\" Target=\"worksheets/sheet1.xml\"/>" +
           "<Relationship Id=\"rId2\" Type=\"" + types + "sharedStrings\" Target=\"sharedStrings.xml\"/>" +
           "<Relationship Id=\"rId3\" Type=\"" + types + "styles\" Target=\"styles.xml\"/></Relationships>"},
      {"xl/worksheets/sheet1.xml", sheet},
      {"xl/sharedStrings.xml", shared},
      {"xl/styles.xml", styles},
  }, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int mode = data[0] % 5;
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);

  if (mode == 4) {
    importdata::NumberFormat format(rest);
    for (double v : {0.0, -1.5, 12.900000000000001, 45306.75, 1e300, -1e-300, 2958465.9999999}) {
      format.render(v, false);
      format.render(v, true);
    }
    return 0;
  }

  const std::string file = mode == 0 ? rest : workbookWith(mode, rest);
  auto table = importdata::ReadExcel(file);
  // Products mapped while the workbook is read are those of the table read whole.
  importdata::ProductMapper streamed({0, 1, 2, -1});
  if (importdata::ReadExcel(file, streamed).has_value() != table.has_value()) std::abort();
  if (table && !fuzzing::sameProducts(streamed.finish(), importdata::mapImportProducts(*table, {0, 1, 2, -1}))) {
    std::abort();
  }
  if (table) {
    if (table->Headers.size() > importdata::MaxColumns || table->Rows.size() > importdata::MaxRows) std::abort();
    for (const auto& row : table->Rows) {
      if (row.size() != table->Headers.size()) std::abort();
      for (const auto& cell : row) {
        if (cell.size() > importdata::MaxCellTextBytes) std::abort();
      }
    }
  }
  return 0;
}
