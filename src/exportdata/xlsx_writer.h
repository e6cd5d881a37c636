#pragma once
// A one-sheet workbook written by libxlsxwriter. Rows go out in order to a temporary file in the work
// folder as they are written (the library's constant-memory mode), so memory does not grow with the
// rows; close() packs the workbook into its file. Dropped without close(), nothing is written.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "util/result.h"

typedef struct lxw_workbook lxw_workbook;
typedef struct lxw_worksheet lxw_worksheet;
typedef struct lxw_format lxw_format;

namespace exportdata {

class XlsxWriter {
public:
  // Cell styles; the workbook owns them.
  using Format = lxw_format*;

  // workFolder holds the library's temporary files (it would otherwise use the system's, which on
  // Windows may be a folder a service cannot write).
  static util::Result<XlsxWriter> create(const std::filesystem::path& file, const std::filesystem::path& workFolder,
                                         const std::string& sheetName);

  // A style with a number format code ("" for none), bold or not.
  Format format(const std::string& numberFormat, bool bold = false);
  void columnWidth(uint16_t column, double characters);
  // Rows must be written in ascending order, a row's cells left to right.
  util::Status text(uint32_t row, uint16_t column, const std::string& value, Format format = nullptr);
  util::Status number(uint32_t row, uint16_t column, double value, Format format = nullptr);
  util::Status close();

private:
  struct Free {
    void operator()(lxw_workbook* book) const;
  };
  explicit XlsxWriter(std::string workFolder) : workFolder_(std::make_unique<std::string>(std::move(workFolder))) {}

  // The library may keep a pointer to this text until the workbook is gone: it stays put when the writer
  // moves, and outlives the workbook.
  std::unique_ptr<std::string> workFolder_;
  std::unique_ptr<lxw_workbook, Free> book_;
  lxw_worksheet* sheet_ = nullptr;
};

}  // namespace exportdata
