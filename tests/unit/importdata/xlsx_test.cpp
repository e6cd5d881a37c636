/*
 * Checks ReadExcel from workbook bytes to a table of strings, or to an error whose text is
 * compared in full. Small helpers write cell and row XML, the fixture wraps and zips it, and the
 * tests cover cell text, sparse rows, the choice of sheet, the row hint, refusals and limits. One
 * test uses the overload that feeds a collector, to see what the reader announces before the rows.
 * Each test builds its own workbooks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "importdata/excel.h"
#include "importdata/limits.h"
#include "importdata/mapping.h"
#include "unit/importdata/xlsx_fixture.h"

namespace importdata {
namespace {

using namespace importdata::testing;
using Rows = std::vector<std::vector<std::string>>;

// The text sits in the cell itself, so no shared strings part is needed. It goes into the XML
// unescaped.
std::string inlineCell(const std::string& ref, const std::string& text) {
  return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}
// The value is a string so a test controls the exact digits stored. The style is a position in
// <cellXfs>, not a numFmtId, and an empty one leaves the attribute out.
std::string numberCell(const std::string& ref, const std::string& value, const std::string& style = "") {
  return "<c r=\"" + ref + "\"" + (style.empty() ? "" : " s=\"" + style + "\"") + "><v>" + value + "</v></c>";
}
std::string row(int n, const std::string& cells) { return "<row r=\"" + std::to_string(n) + "\">" + cells + "</row>"; }

// Cell styles 0 to 5 map to formats 0, 164, 14, 1, 10 and 165. The other two lists are there to
// mislead: counting the <cellStyleXfs> entry would shift style 1 to format 0 and show 12.9, and
// taking the <dxfs> format for 164 would show 12.900 instead of R$ 12.90.
const std::string styles = std::string("<styleSheet xmlns=\"") + mainNS + "\">" +
                           "<numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"&quot;R$ &quot;#,##0.00\"/>"
                           "<numFmt numFmtId=\"165\" formatCode=\"dd/mm/yyyy\"/></numFmts>"
                           "<cellStyleXfs count=\"1\"><xf numFmtId=\"165\"/></cellStyleXfs>"
                           "<cellXfs count=\"6\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"14\"/>"
                           "<xf numFmtId=\"1\"/><xf numFmtId=\"10\"/><xf numFmtId=\"165\"/></cellXfs>"
                           "<dxfs count=\"1\"><dxf><numFmt numFmtId=\"164\" formatCode=\"0.000\"/></dxf></dxfs>"
                           "</styleSheet>";

TEST(ReadExcel, ShowsCellsAsTheSpreadsheetDoes) {
  // Cells address these by position, so index 4 in E3 is the last item, whose _x000D_ escape must
  // come out as a carriage return.
  std::string shared = sharedStrings({
      "<t>codigo</t>",
      "<r><rPr><b/></rPr><t>no</t></r><r><t xml:space=\"preserve\">me</t></r>",  // rich text runs joined
      "<t>preco</t>",
      "<t>Caf\xC3\xA9</t><rPh sb=\"0\" eb=\"1\"><t>KA</t></rPh>",                 // phonetic guide left out
      "<t>A_x000D_B</t>",
  });
  // B3 holds a formula and must show its stored result, not "A1". A4 has a half day that its date
  // format hides. C4 asks for style 99, beyond the six defined, and still shows its plain value 7.
  std::string rows =
      row(1, "<c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c><c r=\"C1\" t=\"s\"><v>2</v></c>" +
                 inlineCell("D1", "data") + "<c r=\"E1\" t=\"s\"><v>3</v></c>") +
      row(2, numberCell("A2", "7891234567895") +
                 "<c r=\"B2\" t=\"inlineStr\"><is><r><t>Arroz </t></r><r><t>5kg</t></r></is></c>" +
                 numberCell("C2", "12.900000000000001", "1") + numberCell("D2", "45306", "2") +
                 "<c r=\"E2\" t=\"b\"><v>1</v></c>") +
      row(3, numberCell("A3", "12.900000000000001") + "<c r=\"B3\" t=\"str\"><f>A1</f><v>Formula</v></c>" +
                 "<c r=\"C3\" t=\"e\"><v>#N/A</v></c>" + numberCell("D3", "0.1234", "4") +
                 "<c r=\"E3\" t=\"s\"><v>4</v></c>") +
      row(4, numberCell("A4", "45306.5", "5") + numberCell("B4", "1500", "3") + numberCell("C4", "7", "99"));

  auto table = ReadExcel(singleSheet(rows, shared, styles));
  ASSERT_TRUE(table) << table.error().text();
  EXPECT_EQ(table->Headers, (std::vector<std::string>{"codigo", "nome", "preco", "data", "Caf\xC3\xA9"}));
  // Rows are filled up to the width of the header, so the last one, with three cells, ends in two
  // empty strings.
  EXPECT_EQ(table->Rows, (Rows{{"7891234567895", "Arroz 5kg", "R$ 12.90", "15/01/2024", "TRUE"},
                               {"12.9", "Formula", "#N/A", "12.34%", "A\rB"},
                               {"15/01/2024", "1500", "7", "", ""}}));
}

TEST(ReadExcel, PlacesSparseRowsAndCells) {
  // The row without a number follows row 4 and so counts as 5, and its cells without references
  // fill A and B.
  std::string rows = row(1, inlineCell("A1", "a") + inlineCell("C1", "c")) +  // B1 missing
                     row(3, numberCell("B3", "2")) +                          // row 2 missing
                     row(4, numberCell("A4", "1") + numberCell("E4", "9")) +  // more cells than the header
                     "<row><c t=\"inlineStr\"><is><t>x</t></is></c><c><v>5</v></c></row>" +  // no references
                     row(6, "<c r=\"A6\" s=\"0\"/>") + row(9, "<c r=\"B9\"><v></v></c>");    // trailing, empty
  auto table = ReadExcel(singleSheet(rows));
  ASSERT_TRUE(table) << table.error().text();
  EXPECT_EQ(table->Headers, (std::vector<std::string>{"a", "", "c"}));
  // Missing row 2 stays as an empty row because values follow it, while rows 6 and 9 hold no text
  // and end the sheet, so they are dropped. E4 lies beyond the three header columns and is dropped
  // too.
  EXPECT_EQ(table->Rows, (Rows{{"", "", ""}, {"", "2", ""}, {"1", "", ""}, {"x", "5", ""}}));
}

// Row 1 is absent, so the header has no columns, and row 2 is cut to that width: one row with no
// cells, though three were written.
TEST(ReadExcel, EmptyFirstRowIsAnEmptyHeaderThatNoMappingTakes) {
  auto table = ReadExcel(singleSheet(row(2, numberCell("A2", "1") + numberCell("B2", "2") + numberCell("C2", "3"))));
  ASSERT_TRUE(table) << table.error().text();
  EXPECT_TRUE(table->Headers.empty());
  EXPECT_EQ(table->Rows, (Rows{{}}));
  // Columns 0, 1 and 2 do not exist in an empty header, so the mapping is refused as if nothing
  // had been selected.
  auto products = mapImportProducts(*table, {0, 1, 2, -1});
  ASSERT_FALSE(products);
  EXPECT_EQ(products.error().text(), "selecione as colunas de codigo de barras, produto e preco");
}

// The rows a sheet says it uses size the caller's lists ahead; a wrong or missing statement changes
// nothing of what is read.
TEST(ReadExcel, StatedSheetSizeIsOnlyAHint) {
  struct HintedTable : TableCollector {
    // No case expects this starting value, so it shows up if header() is never called.
    size_t hint = SIZE_MAX;
    void header(const std::vector<std::string>& headers, size_t rowsHint) override {
      hint = rowsHint;
      // The base class must still get the header, or the table compared below would not be
      // collected as usual.
      TableCollector::header(headers, rowsHint);
    }
  };
  const std::string rows = row(1, inlineCell("A1", "a")) + row(2, numberCell("A2", "1")) + row(3, numberCell("A3", "2")) +
                           row(4, numberCell("A4", "3"));
  // The hint is the last row of the range minus the header row: A1:C4 gives 3 and A1:XFD1048576
  // gives 1048575. A single cell, no dimension or an unreadable one gives 0. The three product
  // rows arrive in each case.
  const struct {
    std::string dimension;
    size_t hint;
  } cases[] = {
      {"<dimension ref=\"A1:C4\"/>", 3},   {"", 0}, {"<dimension ref=\"A1\"/>", 0}, {"<dimension ref=\"A1:A2\"/>", 1},
      {"<dimension ref=\"A1:XFD1048576\"/>", 1048575}, {"<dimension ref=\"nonsense\"/>", 0},
  };
  for (const auto& c : cases) {
    std::string sheet = worksheet(rows);
    // The dimension has to stand before the rows to be of use as a hint. worksheet() writes
    // <sheetData> into every sheet, so the search finds it.
    sheet.insert(sheet.find("<sheetData>"), c.dimension);
    HintedTable table;
    ASSERT_TRUE(ReadExcel(workbook({{{"a", sheet}}}), table)) << c.dimension;
    EXPECT_EQ(table.hint, c.hint) << c.dimension;
    EXPECT_EQ(table.table.Rows, (Rows{{"1"}, {"2"}, {"3"}})) << c.dimension;
  }
}

TEST(ReadExcel, ReadsTheFirstSheetInWorkbookOrder) {
  // The workbook lists "Precos" first; its part is sheet2.xml, found through the relationships.
  std::string wb = std::string("<workbook xmlns=\"") + mainNS + "\" xmlns:r=\"" + relNS +
                   "\"><sheets><sheet name=\"Precos\" sheetId=\"2\" r:id=\"rId7\"/>"
                   "<sheet name=\"Outra\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
  // The first listed sheet has id rId7, whose target must be reduced to worksheets/sheet2.xml.
  // Going by the lowest sheetId, the first relationship or the part name sheet1.xml would give the
  // header "outra" instead.
  std::string rels = std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">") +
                     "<Relationship Id=\"rId1\" Type=\"" + relTypes + "worksheet\" Target=\"worksheets/sheet1.xml\"/>" +
                     "<Relationship Id=\"rId7\" Type=\"" + relTypes + "worksheet\" Target=\"./worksheets/../worksheets/sheet2.xml\"/>" +
                     "</Relationships>";
  auto table = ReadExcel(zipArchive({
      {"xl/workbook.xml", wb},
      {"xl/_rels/workbook.xml.rels", rels},
      {"xl/worksheets/sheet1.xml", worksheet(row(1, inlineCell("A1", "outra")) + row(2, inlineCell("A2", "1")))},
      {"xl/worksheets/sheet2.xml", worksheet(row(1, inlineCell("A1", "precos")) + row(2, inlineCell("A2", "2")))},
  }));
  ASSERT_TRUE(table) << table.error().text();
  EXPECT_EQ(table->Headers, std::vector<std::string>{"precos"});
  EXPECT_EQ(table->Rows, (Rows{{"2"}}));
}

// The cells carry no references, so they take columns by order. A count of 129 makes a row one
// cell wider than allowed.
std::string cells(int rowNumber, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += "<c><v>" + std::to_string(rowNumber) + "</v></c>";
  return "<row r=\"" + std::to_string(rowNumber) + "\">" + out + "</row>";
}

// Removes the first sheet's part but leaves its relationship, so the link resolves to a part that
// is not in the archive. The list must not be empty.
std::string withoutFirstEntry(std::vector<ZipEntry> entries) {
  entries.erase(entries.begin());
  return zipArchive(entries);
}

TEST(ReadExcel, RefusesWithTheReasonForPeople) {
  const std::string header = row(1, inlineCell("A1", "a") + inlineCell("B1", "b"));
  const std::string ok = row(2, numberCell("A2", "1"));
  struct Case {
    std::string name, file, want;
  };
  // The wording depends on how far the reader gets. Without a readable archive, a workbook part or
  // a relationship for the sheet, the whole file is blamed; once the sheet's target is known,
  // faults in it are blamed on the first sheet. Breaches of a limit have their own texts, with the
  // row number for data rows.
  const std::vector<Case> cases = {
      {"not a zip", "codigo;nome\n1;a\n", "nao foi possivel ler a planilha; use um arquivo Excel XLSX valido"},
      {"zip without a workbook", zipArchive({{"a.txt", "x"}}), "nao foi possivel ler a planilha; use um arquivo Excel XLSX valido"},
      {"sheet without a part", zipArchive({{"xl/workbook.xml", std::string("<workbook xmlns:r=\"") + relNS + "\"><sheets><sheet name=\"a\" r:id=\"rId1\"/></sheets></workbook>"},
                                           {"xl/_rels/workbook.xml.rels", "<Relationships/>"}}),
       "nao foi possivel ler a planilha; use um arquivo Excel XLSX valido"},
      {"no sheets", workbook({}), "a planilha nao contem abas"},
      {"header only", singleSheet(header), "a primeira aba precisa ter um cabecalho e pelo menos um produto"},
      {"empty sheet", singleSheet(""), "a primeira aba precisa ter um cabecalho e pelo menos um produto"},
      {"broken sheet", workbook({{{"a", "<worksheet><sheetData><row>"}}}), "nao foi possivel ler a primeira aba da planilha"},
      {"sheet part missing", withoutFirstEntry(workbookEntries({{{"a", worksheet(header + ok)}}})),
       "nao foi possivel ler a primeira aba da planilha"},
      {"shared string out of range", singleSheet(header + "<row r=\"2\"><c t=\"s\"><v>3</v></c></row>", sharedStrings({"<t>x</t>"})),
       "nao foi possivel ler a primeira aba da planilha"},
      {"rows out of order", singleSheet(header + ok + row(2, numberCell("A2", "1"))), "nao foi possivel ler a primeira aba da planilha"},
      {"bad cell reference", singleSheet(header + row(2, numberCell("2A", "1"))), "nao foi possivel ler a primeira aba da planilha"},
      {"header of 129 cells", singleSheet(cells(1, 129) + ok), "a planilha excede o limite de 128 colunas"},
      {"row of 129 cells", singleSheet(header + ok + cells(3, 129)), "a linha 3 excede o limite de 128 colunas"},
      {"cell of 16385 bytes", singleSheet(header + row(2, inlineCell("B2", std::string(16385, 'x')))),
       "a celula na linha 2 excede o limite permitido"},
  };
  for (const auto& c : cases) {
    auto got = ReadExcel(c.file);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().text(), c.want) << c.name;
  }
}

TEST(ReadExcel, LimitEdges) {
  const std::string header = row(1, inlineCell("A1", "a") + inlineCell("B1", "b"));
  // A kept cell of 16384 bytes passes; a longer one beyond the header's width is not checked.
  auto cellsOk = ReadExcel(singleSheet(header + row(2, inlineCell("B2", std::string(16384, 'x')) +
                                                            inlineCell("C2", std::string(20000, 'y')))));
  ASSERT_TRUE(cellsOk) << cellsOk.error().text();
  // Had C2, with its 20000 bytes, been measured, the read above would have failed; it lies outside
  // the two header columns.
  EXPECT_EQ(cellsOk->Rows[0][1].size(), 16384u);

  std::string rows = header;
  // Running from 2 to MaxRows + 1 gives exactly MaxRows products after the header. Each cell holds
  // its own row number, so the last row shows that none was lost or shifted.
  for (size_t n = 2; n <= MaxRows + 1; ++n) rows += "<row><c><v>" + std::to_string(n) + "</v></c></row>";
  auto full = ReadExcel(singleSheet(rows));
  ASSERT_TRUE(full) << full.error().text();
  EXPECT_EQ(full->Rows.size(), MaxRows);
  EXPECT_EQ(full->Rows.back(), (std::vector<std::string>{std::to_string(MaxRows + 1), ""}));

  // One row more is refused as a whole; no shortened table comes back.
  auto over = ReadExcel(singleSheet(rows + "<row><c><v>1</v></c></row>"));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(), "a planilha excede o limite de 50000 produtos");

  // Rows are judged in order: a faulty row before the limit is the answer.
  auto faultFirst = ReadExcel(singleSheet(header + cells(2, 129) + rows.substr(header.size()) + "<row><c><v>1</v></c></row>"));
  ASSERT_FALSE(faultFirst);
  EXPECT_EQ(faultFirst.error().text(), "a linha 2 excede o limite de 128 colunas");
}

}  // namespace
}  // namespace importdata
