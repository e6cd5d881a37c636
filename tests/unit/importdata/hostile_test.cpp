// Files made to hurt: each is refused with the usual message, and without large memory use.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "http/multipart.h"
#include "importdata/csv_table.h"
#include "importdata/excel.h"
#include "importdata/limits.h"
#include "unit/importdata/memory_probe.h"
#include "unit/importdata/xlsx_fixture.h"

namespace importdata {
namespace {

using namespace importdata::testing;

// Well below the 110 MiB that the largest sheet here inflates to, so a reader that kept a whole
// inflated part in memory would fail.
constexpr long maxGrowthMiB = 48;

// Left open on purpose: what follows it can go on for as long as a test likes.
const std::string sheetStart = std::string("<worksheet xmlns=\"") + mainNS + "\"><sheetData>";

// An entry of size bytes: prefix, then filler repeated.
ZipEntry generated(std::string name, uint64_t size, std::string prefix, std::string filler) {
  // The entry carries no data of its own. Its bytes are worked out from their offset whenever they
  // are asked for, so the test does not have to hold the large content it describes.
  ZipEntry e(std::move(name), {});
  e.generatedSize = size;
  e.generate = [prefix = std::move(prefix), filler = std::move(filler)](uint64_t offset, char* out, size_t length) {
    for (size_t i = 0; i < length; ++i) {
      uint64_t at = offset + i;
      // Past the prefix the filler repeats by remainder: with the 15-byte cell used below, byte 17
      // after the prefix is filler byte 2. The entry ends where its size says, even in the middle
      // of a filler.
      out[i] = at < prefix.size() ? prefix[at] : filler[(at - prefix.size()) % filler.size()];
    }
  };
  return e;
}

std::string withSheetEntry(ZipEntry sheet, std::string shared = {}) {
  auto entries = workbookEntries({{{"a", ""}}, std::move(shared)});
  entries[0] = std::move(sheet);  // the sheet part
  return zipArchive(entries);
}

// White space between elements is valid XML, so the parser meets no error to stop at. What has to
// end the reading is the limit on inflated bytes.
TEST(HostileFiles, ZipBombSheetStopsAtTheInflatedLimit) {
  // About 120 KiB packed, 110 MiB inflated: a sheet of white space that would never end.
  std::string file = withSheetEntry(generated("xl/worksheets/sheet1.xml", 110u << 20, sheetStart, "                "));
  // Makes sure that the archive really is small, so that its packed size cannot be the reason for
  // the refusal.
  ASSERT_LT(file.size(), 1u << 20);
  // A starting error with its own text, so the message check below fails if the read did not take
  // place.
  util::Result<Table> got = util::Error("not run");
  long growth = peakGrowthMiB([&] { got = ReadExcel(file); });
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "nao foi possivel ler a primeira aba da planilha");
  EXPECT_LT(growth, maxGrowthMiB);
}

// The sheet's first cell points to shared string 0, so the reader needs this part and cannot leave
// it aside. The "x" passed in is replaced in the loop by 21 MiB of generated strings.
TEST(HostileFiles, SharedStringsOverThePartLimit) {
  std::string shared = std::string("<sst xmlns=\"") + mainNS + "\">";
  auto entries = workbookEntries({{{"a", worksheet("<row><c t=\"s\"><v>0</v></c></row><row><c><v>1</v></c></row>")}}, "x"});
  for (auto& e : entries) {
    if (e.name == "xl/sharedStrings.xml") e = generated(e.name, 21u << 20, shared, "<si><t>abcdefgh</t></si>");
  }
  auto got = ReadExcel(zipArchive(entries));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "nao foi possivel ler a primeira aba da planilha");
}

// Each entity holds ten copies of the one before, so lol9 would expand to a billion copies of
// "lol", about 3 GB from under a kilobyte. The declaration itself has to be refused, as measuring
// the text after expansion would be too late.
TEST(HostileFiles, EntityDeclarationsAreRefused) {
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
      "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
      "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">"
      "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">"
      "<!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">"
      "<!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">"
      "<!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">"
      "<!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">"
      "<!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">"
      "<!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">]>";
  const std::string sheet = laughs + sheetStart + "<row><c t=\"inlineStr\"><is><t>&lol9;</t></is></c></row>"
                                                  "<row><c><v>1</v></c></row></sheetData></worksheet>";
  auto inSheet = ReadExcel(workbook({{{"a", sheet}}}));
  ASSERT_FALSE(inSheet);
  EXPECT_EQ(inSheet.error().text(), "nao foi possivel ler a primeira aba da planilha");

  // Even a harmless declaration is refused, in the workbook part too.
  auto entries = workbookEntries({{{"a", worksheet("<row><c><v>1</v></c></row><row><c><v>2</v></c></row>")}}});
  // The entity is declared and not used, which shows that the declaration alone is enough. The
  // message differs from the one above because the fault is met in the workbook part, not in the
  // sheet.
  for (auto& e : entries) {
    if (e.name == "xl/workbook.xml") e.data = "<!DOCTYPE workbook [<!ENTITY x \"y\">]>" + e.data;
  }
  auto inWorkbook = ReadExcel(zipArchive(entries));
  ASSERT_FALSE(inWorkbook);
  EXPECT_EQ(inWorkbook.error().text(), "nao foi possivel ler a planilha; use um arquivo Excel XLSX valido");
}

// A cell of 15 bytes repeated over 16 million bytes gives more than a million cells in a row that
// does not close. The reader cannot wait for the end of the row to count them: keeping every cell
// until then is what the memory limit is there to catch.
TEST(HostileFiles, AMillionCellsInOneRow) {
  std::string file = withSheetEntry(generated("xl/worksheets/sheet1.xml", 16u * 1000000 + sheetStart.size(),
                                              sheetStart + "<row>", "<c><v>1</v></c>"));
  util::Result<Table> got = util::Error("not run");
  long growth = peakGrowthMiB([&] { got = ReadExcel(file); });
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "nao foi possivel ler a primeira aba da planilha");
  EXPECT_LT(growth, maxGrowthMiB);
}

TEST(HostileFiles, AMillionFieldsInACSVLine) {
  // Every even byte becomes "x" and the odd ones stay commas, which makes a million commas and so
  // 1000001 fields.
  std::string fields(2000000, ',');
  for (size_t i = 0; i < fields.size(); i += 2) fields[i] = 'x';
  const std::string wideHeader = fields + "\n1\n";
  const std::string wideRow = "a,b\n" + fields + "\n";
  util::Result<Table> header = util::Error("not run"), row = util::Error("not run");
  long growth = peakGrowthMiB([&] {
    header = readCSVTable(wideHeader);
    row = readCSVTable(wideRow);
  });
  ASSERT_FALSE(header);
  EXPECT_EQ(header.error().text(), "o CSV deve conter de 1 a 128 colunas");
  ASSERT_FALSE(row);
  EXPECT_EQ(row.error().text(), "a linha 2 excede o limite de 128 colunas");
  EXPECT_LT(growth, maxGrowthMiB);
}

// Inside quotes a line break is part of the field, so the reader can tell that the quote is not
// closed only at the end of the content. Until then the whole field may have to be kept.
TEST(HostileFiles, UnclosedQuoteOverTenMegabytes) {
  std::string content = "codigo,nome\n1,\"" + std::string(maxCSVBody, 'x');
  util::Result<Table> got = util::Error("not run");
  long growth = peakGrowthMiB([&] { got = readCSVTable(content); });
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "arquivo CSV invalido");
  EXPECT_LT(growth, maxGrowthMiB);
}

// The part is well formed except for the closing "--b--". An upload cut off on the way looks like
// this, and it must be refused rather than passed on as a shorter file.
TEST(HostileFiles, MultipartWithoutClosingBoundary) {
  std::string body = "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.csv\"\r\n\r\n" +
                     std::string(maxCSVBody, 'x');
  auto got = http::parseMultipartForm("multipart/form-data; boundary=b", body);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "multipart: missing closing boundary");
}

}  // namespace
}  // namespace importdata
