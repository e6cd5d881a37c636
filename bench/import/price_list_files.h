#pragma once
// The price lists the import benchmark reads: 50,000 products as a CSV (semicolons, Brazilian prices)
// and as an XLSX workbook (barcodes as numbers, names and units as shared strings, prices with a
// thousands-and-decimals format, a date column with a date format), written with libzip.

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/zip_archive.h"

namespace importbench {

constexpr int rowCount = 50000;

inline std::string barcodeOf(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "789%010d", i);
  return text;
}

inline double priceOf(int i) { return (i % 5000) * 1.37 + 0.99; }

inline std::string csvFile() {
  std::string csv = "codigo;nome;preco;unidade\n";
  for (int i = 1; i <= rowCount; ++i) {
    char price[32];
    std::snprintf(price, sizeof price, "%.2f", priceOf(i));
    std::string brazilian(price);
    brazilian[brazilian.find('.')] = ',';
    csv += barcodeOf(i) + ";Produto de teste " + std::to_string(i) + ";R$ " + brazilian + ";" + (i % 7 == 0 ? "kg" : "un") + "\n";
  }
  return csv;
}

// A spreadsheet's name for the column at index (0 is A, 26 is AA).
inline std::string columnName(int index) {
  std::string name;
  for (int n = index + 1; n > 0; n = (n - 1) / 26) name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
  return name;
}

// withDimension: the sheet states the cells it uses, as spreadsheet programs write it; without, the reader
// cannot tell the row count ahead. fillerColumns: columns the import does not map after the five it does,
// as an ERP's export carries them (stock, costs, categories): 50 make a 55-column workbook of 7.4 MB.
inline std::string xlsxFile(bool withDimension = true, int fillerColumns = 0) {
  const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  std::string shared = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><sst xmlns=\"" + ns + "\">"
                       "<si><t>codigo</t></si><si><t>nome</t></si><si><t>preco</t></si><si><t>unidade</t></si>"
                       "<si><t>atualizado</t></si><si><t>un</t></si><si><t>kg</t></si>";
  const std::string lastColumn = columnName(4 + fillerColumns);
  std::string sheet = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><worksheet xmlns=\"" + ns +
                      "\">" +
                      (withDimension ? "<dimension ref=\"A1:" + lastColumn + std::to_string(rowCount + 1) + "\"/>" : "") +
                      "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                      "<c r=\"C1\" t=\"s\"><v>2</v></c><c r=\"D1\" t=\"s\"><v>3</v></c><c r=\"E1\" t=\"s\"><v>4</v></c>";
  // Filler headers come after the products' names in the shared strings.
  for (int k = 0; k < fillerColumns; ++k) {
    sheet += "<c r=\"" + columnName(5 + k) + "1\" t=\"s\"><v>" + std::to_string(7 + rowCount + k) + "</v></c>";
  }
  sheet += "</row>";
  for (int i = 1; i <= rowCount; ++i) {
    const std::string r = std::to_string(i + 1);
    shared += "<si><t>Produto de teste " + std::to_string(i) + "</t></si>";
    char price[32];
    std::snprintf(price, sizeof price, "%.17g", priceOf(i));
    sheet += "<row r=\"" + r + "\"><c r=\"A" + r + "\"><v>" + barcodeOf(i) + "</v></c><c r=\"B" + r + "\" t=\"s\"><v>" +
             std::to_string(6 + i) + "</v></c><c r=\"C" + r + "\" s=\"1\"><v>" + price + "</v></c><c r=\"D" + r +
             "\" t=\"s\"><v>" + (i % 7 == 0 ? "6" : "5") + "</v></c><c r=\"E" + r + "\" s=\"2\"><v>" +
             std::to_string(45000 + i % 1000) + "</v></c>";
    for (int k = 0; k < fillerColumns; ++k) {
      if ((i + k) % 5 == 0) continue;  // an empty cell, which the file leaves out
      const std::string cell = columnName(5 + k) + r;
      sheet += k % 3 == 0 ? "<c r=\"" + cell + "\" t=\"s\"><v>" + (i % 2 == 0 ? "5" : "6") + "</v></c>"
                          : "<c r=\"" + cell + "\"><v>" + std::to_string((i + k) % 10) + "</v></c>";
    }
    sheet += "</row>";
  }
  for (int k = 0; k < fillerColumns; ++k) shared += "<si><t>extra " + std::to_string(k + 1) + "</t></si>";
  shared += "</sst>";
  sheet += "</sheetData></worksheet>";
  std::string styles = "<styleSheet xmlns=\"" + ns + "\"><numFmts count=\"1\"><numFmt numFmtId=\"164\" "
                       "formatCode=\"dd/mm/yyyy\"/></numFmts><cellXfs count=\"3\"><xf numFmtId=\"0\"/>"
                       "<xf numFmtId=\"4\" applyNumberFormat=\"1\"/><xf numFmtId=\"164\" applyNumberFormat=\"1\"/>"
                       "</cellXfs></styleSheet>";
  std::string types = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  return testsupport::zipArchive({
      {"[Content_Types].xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
       "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
       "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
       "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
       "</Types>"},
      {"_rels/.rels", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                      "<Relationship Id=\"rId1\" Type=\"" + types + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml", "<workbook xmlns=\"" + ns + "\" xmlns:r=\"" + rel +
                              "\"><sheets><sheet name=\"Precos\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"" + types + "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
       "<Relationship Id=\"rId2\" Type=\"" + types + "sharedStrings\" Target=\"sharedStrings.xml\"/>"
       "<Relationship Id=\"rId3\" Type=\"" + types + "styles\" Target=\"styles.xml\"/></Relationships>"},
      {"xl/worksheets/sheet1.xml", sheet},
      {"xl/sharedStrings.xml", shared},
      {"xl/styles.xml", styles},
  });
}

}  // namespace importbench
