/*
 * Splits CSV text into records in one forward pass over a view of the data, which must outlive the
 * reader. next() takes its lines from readLine(), the one place that moves pos_ and lineNumber_,
 * and copies the wanted fields into the caller's CSVRecord; an open quoted field makes it take
 * further lines for the same record. On a syntax fault parseError() both words the returned error
 * and fills syntaxError_, which csvSyntaxFault() can turn into a message for the owner.
 */
#include "importdata/csv_reader.h"

#include <fmt/format.h>

#include "util/text.h"

namespace importdata {
namespace {

constexpr std::string_view errBareQuote = "bare \" in non-quoted field";
constexpr std::string_view errQuote = "extraneous or missing \" in quoted-field";

// Counts bytes from 1, so a quote at index 4 is column 5. at must point into line's own bytes.
size_t columnOf(const char* at, std::string_view line) { return static_cast<size_t>(at - line.data()) + 1; }

}  // namespace

std::string_view dropByteOrderMark(std::string_view content) {
  if (content.size() >= 3 && content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
  return content;
}

std::string_view firstLine(std::string_view content) { return content.substr(0, content.find('\n')); }

// Only end offsets are stored, so a field begins where the one before it ended: with ends_ {3, 3,
// 7}, field 1 is empty and field 2 is bytes 3 to 6. i must be below kept(), not size(), and the
// view holds until the record is next changed.
std::string_view CSVRecord::field(size_t i) const {
  size_t begin = i == 0 ? 0 : ends_[i - 1];
  return std::string_view(text_).substr(begin, ends_[i] - begin);
}

bool CSVReader::readLine(Line& line) {
  if (pos_ >= data_.size()) return false;
  ++lineNumber_;
  size_t end = data_.find('\n', pos_);
  line.newline = end != std::string_view::npos;
  if (!line.newline) end = data_.size();
  line.text = data_.substr(pos_, end - pos_);
  // After a last line without a line feed pos_ equals the data's size, so the next call gives
  // false.
  pos_ = line.newline ? end + 1 : end;
  // CR LF reads as LF; a CR before the end of the data is dropped too.
  if (!line.text.empty() && line.text.back() == '\r') line.text.remove_suffix(1);
  return true;
}

RowFault csvSyntaxFault(const CSVSyntaxError& error) {
  const size_t line = error.recordLine;
  if (error.strayQuote) return {line, util::Error(fmt::format("aspas no meio de um campo sem aspas na linha {}", line))};
  return {line, util::Error(fmt::format("campo entre aspas sem fechamento ou com texto apos as aspas na linha {}", line))};
}

util::Error CSVReader::parseError(size_t recordLine, size_t column, std::string_view what) {
  syntaxError_ = {recordLine, what == errBareQuote};
  // The two lines differ once a quoted field has run over a line end; the text then names both.
  if (recordLine != lineNumber_) {
    return util::Error(fmt::format("record on line {}; parse error on line {}, column {}: {}", recordLine,
                                   lineNumber_, column, what));
  }
  return util::Error(fmt::format("parse error on line {}, column {}: {}", lineNumber_, column, what));
}

util::Result<bool> CSVReader::next(CSVRecord& record, size_t keepFields) {
  record.text_.clear();
  record.ends_.clear();
  record.count_ = 0;

  Line line;
  do {
    if (!readLine(line)) return false;
  } while (line.text.empty());
  const size_t recordLine = lineNumber_;

  std::string_view rest = line.text;
  for (;;) {
    rest = util::trimLeftSpace(rest);
    const bool keep = record.count_ < keepFields;
    // Counted even when the text is not kept, so size() can exceed kept().
    ++record.count_;

    if (rest.empty() || rest.front() != '"') {
      size_t delimiter = rest.find(delimiter_);
      std::string_view field = rest.substr(0, delimiter);
      if (size_t quote = field.find('"'); quote != std::string_view::npos) {
        return parseError(recordLine, columnOf(field.data() + quote, line.text), errBareQuote);
      }
      if (keep) {
        record.text_.append(field);
        record.ends_.push_back(record.text_.size());
      }
      if (delimiter == std::string_view::npos) return true;
      // A delimiter at the line's end leaves rest empty, and the next turn adds one more empty
      // field: "a," has two.
      rest.remove_prefix(delimiter + 1);
      continue;
    }

    rest.remove_prefix(1);
    for (;;) {
      size_t quote = rest.find('"');
      if (quote == std::string_view::npos) {
        // The field goes on past the line end, which belongs to it.
        if (keep) {
          record.text_.append(rest);
          if (line.newline) record.text_.push_back('\n');
        }
        // A failed readLine() leaves line as it was, so the column is one past the end of the last
        // line read.
        if (!line.newline || !readLine(line)) {
          return parseError(recordLine, line.text.size() + 1, errQuote);
        }
        rest = line.text;
        continue;
      }
      if (keep) record.text_.append(rest.substr(0, quote));
      const char* closing = rest.data() + quote;
      rest.remove_prefix(quote + 1);
      // A doubled quote stands for one: "a""b" is appended as a, a quote, then b, and gets a
      // single end after the loop.
      if (!rest.empty() && rest.front() == '"') {
        if (keep) record.text_.push_back('"');
        rest.remove_prefix(1);
        continue;
      }
      if (!rest.empty() && rest.front() != delimiter_) {
        return parseError(recordLine, columnOf(closing, line.text), errQuote);
      }
      break;
    }
    if (keep) record.ends_.push_back(record.text_.size());
    if (rest.empty()) return true;
    rest.remove_prefix(1);
  }
}

}  // namespace importdata
