#pragma once
// The CSV dialect of our imports: RFC 4180 quoting with a chosen delimiter, leading white space of every
// field skipped (after a tab delimiter too, so further tabs are white space, not empty fields), records of
// varying length, blank lines skipped, CR LF read as LF, no comment lines. A double quote inside an unquoted
// field, anything but a delimiter or the line end after a closing quote, and a quote that never closes are
// parse errors.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "importdata/bad_rows.h"
#include "util/result.h"

namespace importdata {

// Drops a leading UTF-8 byte-order mark.
std::string_view dropByteOrderMark(std::string_view content);
// The bytes before the first line feed; all of them when there is none.
std::string_view firstLine(std::string_view content);

// One record. The reader keeps the texts of its first fields only (as many as it was asked to keep), so a
// hostile line of a million fields costs no more than the fields a caller needs; size() counts them all.
class CSVRecord {
public:
  size_t size() const { return count_; }
  size_t kept() const { return ends_.size(); }
  std::string_view field(size_t i) const;

private:
  friend class CSVReader;
  std::string text_;          // the kept fields, unquoted, one after another
  std::vector<size_t> ends_;  // end of each kept field in text_
  size_t count_ = 0;
};

// Where and why the last record could not be parsed, for people: the line its record begins on (a
// quote left open shows up lines later, but the owner must mend the line where it opened).
struct CSVSyntaxError {
  size_t recordLine = 0;
  bool strayQuote = false;  // a quote inside an unquoted field; otherwise a quoted field not closed right
};

class CSVReader {
public:
  CSVReader(std::string_view data, char delimiter) : data_(data), delimiter_(delimiter) {}

  // Reads the next record into record, keeping at most keepFields of its fields. Gives false at the end of
  // the data; a parse error is an error whose text says where and what, and syntaxError() tells it too.
  util::Result<bool> next(CSVRecord& record, size_t keepFields = SIZE_MAX);
  const CSVSyntaxError& syntaxError() const { return syntaxError_; }

private:
  struct Line {
    std::string_view text;  // without its line end
    bool newline = false;   // a line feed ended it (false only for the last line)
  };
  bool readLine(Line& line);
  util::Error parseError(size_t recordLine, size_t column, std::string_view what);

  std::string_view data_;
  char delimiter_;
  size_t pos_ = 0;
  size_t lineNumber_ = 0;
  CSVSyntaxError syntaxError_;
};

// The owner's reason for a CSV syntax error, naming its line.
RowFault csvSyntaxFault(const CSVSyntaxError& error);

}  // namespace importdata
