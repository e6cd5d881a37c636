#include <system_error>

#include "exportdata/catalog_export.h"
#include "exportdata/xlsx_writer.h"
#include "util/files.h"
#include "util/random.h"

namespace exportdata {
namespace {

// Two decimals always, more only when the price has them: the import reads the cell as this format
// shows it, and a spreadsheet keeps 15 significant digits, so up to 15 decimals are shown.
constexpr const char* priceFormat = "#,##0.00#############";

// The workbook's file is only a step on the way to memory.
struct RemoveOnExit {
  std::filesystem::path file;
  ~RemoveOnExit() {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  }
};

util::Status writeSheet(XlsxWriter& book, std::span<const catalog::Product> products) {
  XlsxWriter::Format header = book.format("", true);
  XlsxWriter::Format price = book.format(priceFormat);
  XlsxWriter::Format text = book.format("@");  // typed into, a barcode stays text
  const double widths[] = {20, 50, 14, 10};
  for (uint16_t c = 0; c < catalogHeaders.size(); ++c) {
    book.columnWidth(c, widths[c]);
    if (auto s = book.text(0, c, std::string(catalogHeaders[c]), header); !s) return s;
  }
  uint32_t row = 1;
  for (const catalog::Product& p : products) {
    util::Status s = book.text(row, 0, p.Barcode, text);
    if (s) s = book.text(row, 1, p.Name);
    if (s) s = book.number(row, 2, p.Price, price);
    if (s) s = book.text(row, 3, p.Unit);
    if (!s) return s;
    ++row;
  }
  return {};
}

}  // namespace

util::Result<std::string> catalogXLSX(std::span<const catalog::Product> products, const std::filesystem::path& workFolder) {
  auto name = util::randomHex(16);
  if (!name) return name.error();
  RemoveOnExit file{workFolder / ("export-" + *name + ".xlsx")};
  auto book = XlsxWriter::create(file.file, workFolder, "Produtos");
  if (!book) return book.error();
  if (auto written = writeSheet(*book, products); !written) return written.error();
  if (auto closed = book->close(); !closed) return closed.error();
  auto bytes = util::readFileAtMost(file.file, maxWorkbookBytes + 1);
  if (bytes && bytes->size() > maxWorkbookBytes) return util::Error("xlsx: the workbook is larger than its limit");
  return bytes;
}

}  // namespace exportdata
