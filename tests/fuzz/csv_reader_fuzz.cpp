// CSV files and price texts from outside: the table reader, the record reader with every delimiter, and
// the price reader must never crash and must keep the table's invariants.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "importdata/csv_reader.h"
#include "importdata/csv_table.h"
#include "importdata/limits.h"
#include "importdata/price.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  auto table = importdata::readCSVTable(input);
  if (table) {
    if (table->Headers.empty() || table->Headers.size() > importdata::MaxColumns) std::abort();
    if (table->Rows.empty() || table->Rows.size() > importdata::MaxRows) std::abort();
    for (const auto& row : table->Rows) {
      if (row.size() != table->Headers.size()) std::abort();
      for (const auto& cell : row) {
        if (cell.size() > importdata::MaxCellTextBytes) std::abort();
      }
    }
  }

  for (char delimiter : {',', ';', '\t'}) {
    importdata::CSVReader reader(input, delimiter);
    importdata::CSVRecord record;
    for (;;) {
      auto more = reader.next(record, 3);
      if (!more || !*more) break;
      if (record.kept() > 3 || record.kept() > record.size() || record.size() == 0) std::abort();
    }
  }

  importdata::parsePrice(input.substr(0, 64));
  return 0;
}
