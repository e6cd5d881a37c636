/*
 * Tests CSV reading from single records up to whole tables. CSVReader splits text into records,
 * chooseCSVDelimiter picks the separator from a line, and readCSVTable joins both with the
 * decoding of the text, the limits and the messages shown to people. The last tests pass a
 * PreviewCollector to readCSVTable to see what the returned result does not tell: the encoding
 * found and the line of a syntax error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "importdata/csv_reader.h"
#include "importdata/csv_table.h"
#include "importdata/limits.h"
#include "importdata/text_encoding.h"

namespace importdata {
namespace {

using Records = std::vector<std::vector<std::string>>;

// next() gives an error, false at the end of the data, or true with a record. The same record is
// filled again on each turn, so its fields are copied into strings first.
util::Result<Records> readAll(std::string_view data, char delimiter) {
  CSVReader reader(data, delimiter);
  CSVRecord record;
  Records records;
  for (;;) {
    auto more = reader.next(record);
    if (!more) return more.error();
    if (!*more) return records;
    auto& fields = records.emplace_back();
    for (size_t i = 0; i < record.size(); ++i) fields.emplace_back(record.field(i));
  }
}

TEST(CSVDialect, ReadsRecords) {
  struct Case {
    std::string name, data;
    char delimiter;
    Records want;
  };
  // White space before a field is skipped even in front of a quote, so the quote in ', "c"' still
  // opens a quoted field. With a tab as delimiter this merges tabs: in "a\t\tb" the second tab is
  // leading white space of b, which gives two fields and not three. A CR LF inside quotes arrives
  // as a single line feed.
  const std::vector<Case> cases = {
      {"quoted delimiters, doubled quotes and line breaks", "a,\"b,c\",\"say \"\"hi\"\"\"\n\"x\r\ny\",z\n", ',',
       {{"a", "b,c", "say \"hi\""}, {"x\ny", "z"}}},
      {"leading white space skipped, trailing kept", "  a ,\t b,  \"c\"\n", ',', {{"a ", "b", "c"}}},
      {"tabs after a delimiting tab are white space", "a\t\tb\n", '\t', {{"a", "b"}}},
      {"records of varying length", "a;b;c\nd\n", ';', {{"a", "b", "c"}, {"d"}}},
      {"blank lines skipped, CR LF ends lines, a line of spaces is one empty field", "a\r\n\r\n\n   \nb", ',',
       {{"a"}, {""}, {"b"}}},
      {"trailing delimiter gives an empty field", "a,\n", ',', {{"a", ""}}},
      {"carriage return before the end of data dropped", "a,b\r", ',', {{"a", "b"}}},
      {"quoted empty field and quote then delimiter", "\"\",\"b\",c", ',', {{"", "b", "c"}}},
      {"lone carriage return inside a line is data", "a\rb,c\n", ',', {{"a\rb", "c"}}},
      {"no comment lines", "#a,b\n", ',', {{"#a", "b"}}},
  };
  for (const auto& c : cases) {
    auto got = readAll(c.data, c.delimiter);
    ASSERT_TRUE(got) << c.name << ": " << got.error().text();
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

TEST(CSVDialect, ParseErrorsSayWhereAndWhat) {
  struct Case {
    std::string data, want;
  };
  const std::vector<Case> cases = {
      {"a,b\"c\n", "parse error on line 1, column 4: bare \" in non-quoted field"},
      {"a\n\"b\"x,c\n", "parse error on line 2, column 3: extraneous or missing \" in quoted-field"},
      {"a\n\"b,\nc\n", "record on line 2; parse error on line 3, column 2: extraneous or missing \" in quoted-field"},
  };
  for (const auto& c : cases) {
    auto got = readAll(c.data, ',');
    ASSERT_FALSE(got) << c.data;
    EXPECT_EQ(got.error().text(), c.want);
  }
}

// The second argument limits how many fields are stored, not how many are counted, so a caller can
// still check the width of a record.
TEST(CSVDialect, KeepsOnlyTheFieldsAskedForButCountsAll) {
  CSVReader reader("a,\"b\",c,d\n", ',');
  CSVRecord record;
  ASSERT_TRUE(*reader.next(record, 2));
  EXPECT_EQ(record.size(), 4u);
  ASSERT_EQ(record.kept(), 2u);
  EXPECT_EQ(record.field(1), "b");
}

TEST(CSVDelimiter, ChosenFromTheFirstLine) {
  struct Case {
    std::string line;
    char want;
  };
  // The most frequent separator wins, and a tie goes to the comma, then the semicolon, then the
  // tab. Quotes are not taken into account: '"a;b;c",d' has two semicolons against one comma and
  // gives a semicolon.
  const std::vector<Case> cases = {
      {"codigo;nome;preco", ';'}, {"a,b;c;d", ';'}, {"a,b;c", ','},   {"a;b\tc\td", '\t'},
      {"a;b\tc", ';'},           {"a,b\tc", ','},  {"abc", ','},     {"\"a;b;c\",d", ';'},
  };
  for (const auto& c : cases) EXPECT_EQ(chooseCSVDelimiter(c.line), c.want) << c.line;
}

TEST(ReadCSVTable, BuildsRowsAsWideAsTheHeader) {
  // The row "1;Cafe" is filled up with an empty cell, the row with five fields is cut to three,
  // and the blank line gives no row. The byte-order mark must not end up in the first header.
  auto table = readCSVTable("\xEF\xBB\xBF" "codigo;nome;preco\n1;Cafe\n2;Arroz;5,90;x;y\n\n3;\"Feijao; preto\";7\n");
  ASSERT_TRUE(table) << table.error().text();
  EXPECT_EQ(table->Headers, (std::vector<std::string>{"codigo", "nome", "preco"}));
  EXPECT_EQ(table->Rows, (Records{{"1", "Cafe", ""}, {"2", "Arroz", "5,90"}, {"3", "Feijao; preto", "7"}}));
}

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(ReadCSVTable, RefusesWithTheReasonForPeople) {
  // 128 times "x," and a last "x" make 129 fields. The row is refused although its extra fields
  // lie beyond the two header columns and would be cut anyway.
  const std::string wideRow = "a,b\n1,2\n" + repeat("x,", 128) + "x\n";
  struct Case {
    std::string name, content, want;
  };
  // Where a file has two faults, the order of checks decides the answer: the header of 130 columns
  // is too wide, yet the open quote on the last line is what gets reported. A syntax error
  // anywhere must therefore be looked for before the header width is refused.
  const std::vector<Case> cases = {
      {"empty", "", "o arquivo CSV esta vazio"},
      {"white space and a byte-order mark", "\xEF\xBB\xBF \r\n\t", "o arquivo CSV esta vazio"},
      {"header only", "a,b\n", "o CSV deve conter cabecalho e ao menos um produto"},
      {"header and a blank line", "a,b\n\n", "o CSV deve conter cabecalho e ao menos um produto"},
      {"parse error", "a,b\n1,\"2\n", "arquivo CSV invalido"},
      {"parse error ranks above the header width", repeat("h,", 129) + "h\n1\n\"", "arquivo CSV invalido"},
      {"header of 129 columns", repeat("h,", 128) + "h\n1\n", "o CSV deve conter de 1 a 128 colunas"},
      {"row of 129 fields", wideRow, "a linha 3 excede o limite de 128 colunas"},
      {"cell of 16385 bytes", "a,b\n1,2\n3," + std::string(16385, 'x') + "\n",
       "a celula na linha 3 excede o limite permitido"},
  };
  for (const auto& c : cases) {
    auto got = readCSVTable(c.content);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().text(), c.want) << c.name;
  }
}

TEST(ReadCSVTable, LimitEdges) {
  // A 16384-byte kept cell passes; a long cell beyond the header's width is dropped unchecked.
  auto cells = readCSVTable("a,b\n1," + std::string(16384, 'x') + "," + std::string(20000, 'y') + "\n");
  ASSERT_TRUE(cells) << cells.error().text();
  EXPECT_EQ(cells->Rows[0][1].size(), 16384u);
  EXPECT_EQ(cells->Rows[0].size(), 2u);

  const std::string header = "codigo,nome\n";
  // The header does not count toward MaxRows, so exactly MaxRows products pass.
  auto full = readCSVTable(header + repeat("1,a\n", MaxRows));
  ASSERT_TRUE(full) << full.error().text();
  EXPECT_EQ(full->Rows.size(), MaxRows);

  // The row limit ranks above a faulty row earlier in the file.
  auto over = readCSVTable(header + "1," + std::string(16385, 'x') + "\n" + repeat("1,a\n", MaxRows));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(), "o CSV excede o limite de 50000 produtos");
}

// Excel on Windows saves CSV in Windows-1252: read as such, accents arrive whole; UTF-8 stays UTF-8.
TEST(ReadCSVTable, ReadsWindows1252WhenTheFileIsNotUTF8) {
  struct Case {
    std::string name, content, wantHeader, wantCell, wantEncoding;
  };
  // Literals are split after some escapes because a hex escape takes in all hex digits that
  // follow: "\xF3digo" would read the d as part of the number. In Windows-1252 the byte F3 is
  // U+00F3, written C3 B3 in UTF-8, and 80 is the euro sign, E2 82 AC. In the last case the mark
  // settles the encoding, so the stray E3 passes through unchanged.
  const std::vector<Case> cases = {
      {"Excel's CSV", "C\xF3" "digo;Pre\xE7o\r\n1;Detergente L\xEDquido Lim\xE3o 5\x80\r\n", "C\xC3\xB3" "digo",
       "Detergente L\xC3\xADquido Lim\xC3\xA3o 5\xE2\x82\xAC", "Windows-1252"},
      {"bytes Windows-1252 leaves undefined keep their code points", "a;b\n1;\x81\x9D\n", "a", "\xC2\x81\xC2\x9D",
       "Windows-1252"},
      {"valid UTF-8", "C\xC3\xB3" "digo;b\n1;Lim\xC3\xA3o\n", "C\xC3\xB3" "digo", "Lim\xC3\xA3o", "UTF-8"},
      {"a byte-order mark says UTF-8 whatever follows", "\xEF\xBB\xBF" "a;b\n1;Lim\xE3o\n", "a", "Lim\xE3o", "UTF-8"},
  };
  for (const auto& c : cases) {
    PreviewCollector sink;
    ASSERT_TRUE(readCSVTable(c.content, sink)) << c.name;
    EXPECT_EQ(sink.preview.Headers[0], c.wantHeader) << c.name;
    EXPECT_EQ(sink.preview.Rows[0][1], c.wantCell) << c.name;
    EXPECT_EQ(sink.preview.Encoding, c.wantEncoding) << c.name;
  }
}

// The answer stays "arquivo CSV invalido"; the sink learns the line the owner must mend: where the
// faulty record begins, even when the parser notices lines later.
TEST(ReadCSVTable, SyntaxErrorNamesTheLineToMend) {
  struct Case {
    std::string name, content, wantReason;
    size_t wantLine;
  };
  const std::string header = "codigo;nome;preco\n";
  const std::string rows = repeat("1;Arroz;10\n", 39);  // lines 2 to 40
  const std::vector<Case> cases = {
      {"stray quote", header + rows + "2;Tomate 5\" italiano;3\n3;Sal;1\n",
       "aspas no meio de um campo sem aspas na linha 41", 41},
      {"quote opened on line 41, closed on 42", header + rows + "2;\"Tomate;3\n3;\"Sal\";1\n",
       "campo entre aspas sem fechamento ou com texto apos as aspas na linha 41", 41},
      {"quote never closed", header + "2;\"Tomate;3\n", "campo entre aspas sem fechamento ou com texto apos as aspas na linha 2",
       2},
  };
  for (const auto& c : cases) {
    PreviewCollector sink;
    auto read = readCSVTable(c.content, sink);
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(read.error().text(), "arquivo CSV invalido") << c.name;
    // The sink receives exactly one bad row, and its row is a line of the file, not an index into
    // the products.
    ASSERT_EQ(sink.badRows.count(), 1u) << c.name;
    EXPECT_EQ(sink.badRows.listed[0].row, c.wantLine) << c.name;
    EXPECT_EQ(sink.badRows.listed[0].error.text(), c.wantReason) << c.name;
  }
}

}  // namespace
}  // namespace importdata
