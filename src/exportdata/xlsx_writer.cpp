/*
 * Wraps libxlsxwriter so that its error codes come back as util::Status with the library's own
 * message. create opens the workbook and its single sheet, and the cell calls write through that
 * sheet pointer. The workbook owns the sheet and the styles, so none of them may be used after
 * close.
 */
#include "exportdata/xlsx_writer.h"

#include <xlsxwriter.h>

#include <fmt/format.h>

namespace exportdata {
namespace {

util::Status checked(lxw_error error, std::string_view what) {
  if (error == LXW_NO_ERROR) return {};
  return util::Error(fmt::format("{}: {}", what, lxw_strerror(error)));
}

}  // namespace

// Runs only for a workbook dropped before close, such as when create fails to add the sheet; close
// releases the pointer first, so nothing is freed twice.
void XlsxWriter::Free::operator()(lxw_workbook* book) const { lxw_workbook_free(book); }

util::Result<XlsxWriter> XlsxWriter::create(const std::filesystem::path& file, const std::filesystem::path& workFolder,
                                            const std::string& sheetName) {
  XlsxWriter writer(workFolder.string());
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = writer.workFolder_->data();
  writer.book_.reset(workbook_new_opt(file.string().c_str(), &options));
  if (!writer.book_) return util::Error("xlsx: cannot create the workbook");
  writer.sheet_ = workbook_add_worksheet(writer.book_.get(), sheetName.c_str());
  if (writer.sheet_ == nullptr) return util::Error("xlsx: cannot add the sheet");
  return writer;
}

XlsxWriter::Format XlsxWriter::format(const std::string& numberFormat, bool bold) {
  lxw_format* style = workbook_add_format(book_.get());
  // A null style means default formatting to the write calls, so a failed allocation costs the
  // look, not the cell.
  if (style == nullptr) return nullptr;
  if (!numberFormat.empty()) format_set_num_format(style, numberFormat.c_str());
  if (bold) format_set_bold(style);
  return style;
}

void XlsxWriter::columnWidth(uint16_t column, double characters) {
  static_cast<void>(worksheet_set_column(sheet_, column, column, characters, nullptr));
}

util::Status XlsxWriter::text(uint32_t row, uint16_t column, const std::string& value, Format style) {
  return checked(worksheet_write_string(sheet_, row, column, value.c_str(), style), "xlsx text cell");
}

util::Status XlsxWriter::number(uint32_t row, uint16_t column, double value, Format style) {
  return checked(worksheet_write_number(sheet_, row, column, value, style), "xlsx number cell");
}

util::Status XlsxWriter::close() {
  // workbook_close frees the workbook whatever it answers.
  return checked(workbook_close(book_.release()), "xlsx close");
}

}  // namespace exportdata
