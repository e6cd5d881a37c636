/*
 * Turns strings of cell XML into the bytes of a workbook. Text flows outward: worksheet() and
 * sharedStrings() wrap their content, WorkbookParts gathers the parts, workbookEntries() adds the
 * workbook part and its relationships, and workbook() zips the result. No text is escaped or
 * checked on the way, so callers write XML-ready strings and can also pass broken XML on purpose.
 */
#pragma once
// Small XLSX workbooks built in the tests with libzip: the parts are written as given, so a test shows
// exactly the XML the reader meets.
#include <string>
#include <utility>
#include <vector>

#include "support/zip_archive.h"

namespace importdata::testing {

using testsupport::ZipEntry;
using testsupport::zipArchive;

inline const char* mainNS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline const char* relNS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline const char* relTypes = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

inline std::string worksheet(const std::string& rows) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><worksheet xmlns=\"") + mainNS +
         "\"><sheetData>" + rows + "</sheetData></worksheet>";
}

// Each item is the inside of one <si>, so the caller writes its own <t> or <r> tags. A cell with
// t="s" refers to an item by its position, counted from 0.
inline std::string sharedStrings(const std::vector<std::string>& items) {
  std::string xml = std::string("<sst xmlns=\"") + mainNS + "\">";
  for (const auto& i : items) xml += "<si>" + i + "</si>";
  return xml + "</sst>";
}

// A workbook whose sheets are listed in the given order; sheet k's part is "worksheets/sheet<k+1>.xml".
struct WorkbookParts {
  using Sheets = std::vector<std::pair<std::string, std::string>>;
  // The empty defaults let a test give just the sheets; date1904 and extra are set on the object
  // afterwards.
  WorkbookParts(Sheets s = {}, std::string shared = {}, std::string st = {})
      : sheets(std::move(s)), sharedStrings(std::move(shared)), styles(std::move(st)) {}

  std::vector<std::pair<std::string, std::string>> sheets;  // name, worksheet XML
  std::string sharedStrings;  // empty: no part
  std::string styles;         // empty: no part
  bool date1904 = false;
  // Added last and under the names given, with no "xl/" put in front.
  std::vector<ZipEntry> extra;
};

// Sheet parts come first in the result, in sheet order. withoutFirstEntry in xlsx_test.cpp relies
// on that to drop the first sheet's part.
inline std::vector<ZipEntry> workbookEntries(const WorkbookParts& book) {
  std::string workbook = std::string("<workbook xmlns=\"") + mainNS + "\" xmlns:r=\"" + relNS + "\">" +
                         (book.date1904 ? "<workbookPr date1904=\"1\"/>" : "") + "<sheets>";
  std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  std::vector<ZipEntry> entries;
  for (size_t k = 0; k < book.sheets.size(); ++k) {
    // The id ties the <sheet> element to its relationship: k = 0 gives rId1 and
    // worksheets/sheet1.xml. The later rIdS and rIdT cannot clash with these numbered ids.
    std::string id = "rId" + std::to_string(k + 1);
    std::string part = "worksheets/sheet" + std::to_string(k + 1) + ".xml";
    workbook += "<sheet name=\"" + book.sheets[k].first + "\" sheetId=\"" + std::to_string(k + 1) + "\" r:id=\"" + id + "\"/>";
    rels += "<Relationship Id=\"" + id + "\" Type=\"" + relTypes + "worksheet\" Target=\"" + part + "\"/>";
    entries.push_back({"xl/" + part, book.sheets[k].second});
  }
  workbook += "</sheets></workbook>";
  // The relationship and the part are written together or not at all, so an absent part leaves no
  // dangling link.
  if (!book.sharedStrings.empty()) {
    rels += std::string("<Relationship Id=\"rIdS\" Type=\"") + relTypes + "sharedStrings\" Target=\"sharedStrings.xml\"/>";
    entries.push_back({"xl/sharedStrings.xml", book.sharedStrings});
  }
  if (!book.styles.empty()) {
    // The leading slash names the part from the package root, while the other targets are relative
    // to xl/, so a workbook with styles makes the reader resolve both forms.
    rels += std::string("<Relationship Id=\"rIdT\" Type=\"") + relTypes + "styles\" Target=\"/xl/styles.xml\"/>";
    entries.push_back({"xl/styles.xml", book.styles});
  }
  rels += "</Relationships>";
  entries.push_back({"xl/workbook.xml", workbook});
  entries.push_back({"xl/_rels/workbook.xml.rels", rels});
  for (const auto& e : book.extra) entries.push_back(e);
  return entries;
}

inline std::string workbook(const WorkbookParts& book) { return zipArchive(workbookEntries(book)); }

// One sheet of rows.
inline std::string singleSheet(const std::string& rows, std::string shared = {}, std::string styles = {}) {
  return workbook({{{"Planilha1", worksheet(rows)}}, std::move(shared), std::move(styles)});
}

}  // namespace importdata::testing
