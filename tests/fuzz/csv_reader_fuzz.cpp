// CSV files and price texts from outside: the table reader, the record reader with every delimiter, and
// the price reader must never crash and must keep the table's invariants; rows mapped while read must
// give what mapping the whole table gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "importdata/csv_reader.h"
#include "importdata/csv_table.h"
#include "importdata/limits.h"
#include "importdata/mapping.h"
#include "importdata/price.h"
#include "same_products.h"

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

  // Products mapped while the file is read are those of the table read whole.
  importdata::ProductMapper streamed({0, 1, 2, -1});
  if (importdata::readCSVTable(input, streamed).has_value() != table.has_value()) std::abort();
  if (table && !fuzzing::sameProducts(streamed.finish(), importdata::mapImportProducts(*table, {0, 1, 2, -1}))) {
    std::abort();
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
