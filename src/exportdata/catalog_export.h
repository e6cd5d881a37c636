#pragma once
// The catalogue as a spreadsheet: the columns the file import guesses (barcode, name, price, unit), with
// values it reads back unchanged, so an exported file can be edited and imported again.
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "catalog/product.h"
#include "util/result.h"

namespace exportdata {

// Header cells, named as the import's column guess expects them.
inline constexpr std::array<std::string_view, 4> catalogHeaders = {"Código de barras", "Produto", "Preço", "Unidade"};

// Most bytes an exported workbook may take when read back into memory: far above what the export's
// product limit yields (about 30 bytes a product).
inline constexpr uintmax_t maxWorkbookBytes = 64 * 1024 * 1024;

// CSV for a spreadsheet in Portuguese: UTF-8 with a byte-order mark (Excel otherwise guesses the
// system code page), ";" between fields, a decimal comma, CRLF line ends. Prices are written in full,
// with as many digits as they need to read back as the same number.
std::string catalogCSV(std::span<const catalog::Product> products);

// XLSX: barcodes, names and units as text (a barcode keeps its leading zeros), prices as numbers shown
// with at least two decimals. Written through a temporary file in workFolder, which is removed.
util::Result<std::string> catalogXLSX(std::span<const catalog::Product> products, const std::filesystem::path& workFolder);

}  // namespace exportdata
