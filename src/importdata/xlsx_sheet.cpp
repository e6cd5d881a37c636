/*
 * Turns a worksheet's XML events into sink calls, giving each cell as the text it shows. A row's
 * start only notes its number; text gathers in value_ inside a cell, and the cell's end converts
 * it by type and style. The first cell with text opens the row in the sink, after empty rows for
 * the numbers skipped, so blank rows at the end are never sent. Rows and cells must come in
 * ascending order, as nothing is held back for sorting.
 */
#include "importdata/xlsx_sheet.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "util/text.h"

namespace importdata {
namespace {

constexpr size_t maxSheetColumns = 16384;   // A to XFD
constexpr size_t maxSheetRows = 1048576;

// Succeeds only when the whole text is one number that fits. A failure can still change out ("12x"
// leaves 12 in it), so its value must not be used then.
bool parseNumber(std::string_view text, size_t& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

class SheetHandler : public XMLHandler {
public:
  SheetHandler(const SheetContext& context, SheetRowSink& sink) : context_(context), sink_(sink) {}

  util::Status startElement(std::string_view name, const XMLAttributes& a) override {
    if (name == "row") return startRow(a);
    // The sink expects the hint before any row, so a dimension found after the first row is
    // ignored.
    if (name == "dimension" && rowNumber_ == 0) return dimension(a.get("ref"));
    if (!inRow_) return {};
    if (name == "c") return startCell(a);
    if (!inCell_) return {};
    if (name == "v") {
      collecting_ = true;
    } else if (name == "is") {
      inInline_ = true;
    } else if (name == "rPh") {
      inPhonetic_ = true;
    } else if (name == "t" && inInline_ && !inPhonetic_) {
      collecting_ = true;
    }
    return {};
  }

  util::Status endElement(std::string_view name) override {
    if (name == "row" && inRow_) {
      // A row without visible text was never begun in the sink, so it must not be ended there
      // either.
      if (rowStarted_) sink_.endRow(lastColumn_ + 1);
      inRow_ = false;
    } else if (name == "c" && inCell_) {
      inCell_ = false;
      return finishCell();
    } else if (name == "v" || name == "t") {
      collecting_ = false;
    } else if (name == "is") {
      inInline_ = false;
    } else if (name == "rPh") {
      inPhonetic_ = false;
    }
    return {};
  }

  util::Status text(std::string_view chunk) override {
    if (!collecting_) return {};
    // Checked before appending, so value_ never grows past the limit.
    if (value_.size() + chunk.size() > context_.maxTextBytes) {
      return util::Error(fmt::format("cell text longer than {} bytes", context_.maxTextBytes));
    }
    value_.append(chunk);
    return {};
  }

private:
  // "A1:E500" or "A1"; one that cannot be read is no hint.
  util::Status dimension(std::string_view ref) {
    std::string_view last = ref.substr(ref.find(':') + 1);  // all of ref when there is no colon
    size_t column = 0;
    size_t row = 0;
    // parseCellColumn has to come first: it succeeds only when digits follow the letters, and
    // without a digit substr would be given npos and throw.
    if (parseCellColumn(last, column) && parseNumber(last.substr(last.find_first_of("0123456789")), row)) {
      sink_.lastRowHint(row);
    }
    return {};
  }

  util::Status startRow(const XMLAttributes& a) {
    // A row without an r attribute follows directly on the one before it.
    size_t number = rowNumber_ + 1;
    if (a.has("r") && !parseNumber(a.get("r"), number)) return util::Error("invalid row number");
    if (number <= rowNumber_ || number > maxSheetRows) return util::Error(fmt::format("row {} out of order", number));
    rowNumber_ = number;
    inRow_ = true;
    rowStarted_ = false;
    column_ = SIZE_MAX;  // so that a first cell without reference is column 0
    return {};
  }

  util::Status startCell(const XMLAttributes& a) {
    // SIZE_MAX marks a row with no cell yet: adding 1 wraps to column 0, and the order check below
    // is skipped as there is nothing to compare with.
    size_t column = column_ + 1;
    if (a.has("r") && !parseCellColumn(a.get("r"), column)) return util::Error("invalid cell reference");
    if (column_ != SIZE_MAX && column <= column_) return util::Error("cells out of order");
    if (column >= maxSheetColumns) return util::Error("cell past the last column");
    column_ = column;
    inCell_ = true;
    type_ = a.get("t");
    style_ = 0;
    // An unreadable style becomes an index beyond the table, so format() returns nullptr and a
    // number is shown as General.
    if (a.has("s") && !parseNumber(a.get("s"), style_)) style_ = SIZE_MAX;
    value_.clear();
    inInline_ = false;
    inPhonetic_ = false;
    collecting_ = false;
    return {};
  }

  util::Status finishCell() {
    std::string shown;
    if (util::Status s = cellText(shown); !s) return s;
    // A cell that shows nothing neither opens the row nor moves lastColumn_, so it does not widen
    // the row either.
    if (shown.empty()) return {};
    if (!rowStarted_) {
      // If only rows 1 and 4 have text, opening row 4 first sends 2 and 3 as empty rows, which
      // keeps the sink's row count equal to the sheet's row number.
      for (size_t r = emittedRows_ + 1; r < rowNumber_; ++r) {
        sink_.beginRow();
        sink_.endRow(0);
      }
      sink_.beginRow();
      rowStarted_ = true;
      emittedRows_ = rowNumber_;
    }
    sink_.cell(column_, shown);
    lastColumn_ = column_;
    return {};
  }

  util::Status cellText(std::string& shown) {
    if (type_ == "s") {
      size_t index = 0;
      // at() relies on a valid index, so the range is checked here before the lookup.
      if (!parseNumber(util::trimSpace(value_), index) || index >= context_.strings.size()) {
        return util::Error("shared string index out of range");
      }
      shown.assign(context_.strings.at(index));
    } else if (type_ == "inlineStr") {
      shown = std::move(value_);
      decodeEscapes(shown);
    } else if (type_ == "b") {
      shown = value_ == "1" ? "TRUE" : value_ == "0" ? "FALSE" : value_;
    } else if (type_.empty() || type_ == "n") {
      shown = number(value_);
    } else {
      shown = std::move(value_);  // "str" (formula text), "e" (error), "d" (ISO date)
    }
    return {};
  }

  // Text that is empty, not wholly a number, out of range or not finite comes back unchanged, so
  // the cell still shows what the file holds.
  std::string number(const std::string& raw) const {
    std::string_view text = util::trimSpace(raw);
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return raw;
    const NumberFormat* format = context_.styles.format(style_);
    return format != nullptr ? format->render(value, context_.date1904) : formatGeneral(value);
  }

  const SheetContext& context_;
  SheetRowSink& sink_;
  size_t rowNumber_ = 0;   // 1-based number of the current row
  size_t emittedRows_ = 0; // rows handed to the sink so far
  size_t column_ = SIZE_MAX;
  size_t lastColumn_ = 0;
  bool inRow_ = false;
  bool rowStarted_ = false;
  bool inCell_ = false;
  bool inInline_ = false;
  bool inPhonetic_ = false;
  bool collecting_ = false;
  std::string type_;
  size_t style_ = 0;
  std::string value_;
};

}  // namespace

// Reads the letters as a base-26 number with A as 1 and Z as 26: "AA10" gives 1 * 26 + 1 = 27, so
// column 26, and "XFD1" gives 16384, the last one allowed. Stopping at four letters keeps value
// small, and four are already too many (AAAA is 18279). The rest must be a row number from 1 to
// maxSheetRows. column is set only on success.
bool parseCellColumn(std::string_view reference, size_t& column) {
  size_t letters = 0;
  size_t value = 0;
  while (letters < reference.size() && letters < 4) {
    char c = reference[letters];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') break;
    value = value * 26 + static_cast<size_t>(c - 'A' + 1);
    ++letters;
  }
  if (letters == 0 || value > maxSheetColumns) return false;
  size_t row = 0;
  if (!parseNumber(reference.substr(letters), row) || row == 0 || row > maxSheetRows) return false;
  column = value - 1;
  return true;
}

util::Status readSheet(ZipArchive& archive, const std::string& path, uint64_t maxBytes, const SheetContext& context,
                       SheetRowSink& sink) {
  SheetHandler handler(context, sink);
  return parseXMLPart(archive, path, maxBytes, handler);
}

}  // namespace importdata
