// The readers alone, in-process, on the benchmark's price lists of 50,000 products: the CSV table, the
// workbook table, the mapping into validated products, and the workbook mapped while read. With
// --write DIR it only writes the files (prices.csv, prices.xlsx, prices-undimensioned.xlsx whose sheet
// does not state its size, and prices-55-columns.xlsx with 50 columns more) for import.sh, which times
// them through the server, and lookups_during_import.sh.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/import/price_list_files.h"
#include "importdata/csv_table.h"
#include "importdata/excel.h"
#include "importdata/mapping.h"

namespace {

const std::string& csv() {
  static const std::string file = importbench::csvFile();
  return file;
}

const std::string& xlsx() {
  static const std::string file = importbench::xlsxFile();
  return file;
}

void fail(const util::Error& error) {
  std::fprintf(stderr, "%s\n", error.text().c_str());
  std::exit(1);
}

void BM_ReadCSVTable(benchmark::State& state) {
  for (auto _ : state) {
    auto table = importdata::readCSVTable(csv());
    if (!table) fail(table.error());
    benchmark::DoNotOptimize(table->Rows.data());
  }
}
BENCHMARK(BM_ReadCSVTable)->Unit(benchmark::kMillisecond);

void BM_ReadExcel(benchmark::State& state) {
  for (auto _ : state) {
    auto table = importdata::ReadExcel(xlsx());
    if (!table) fail(table.error());
    benchmark::DoNotOptimize(table->Rows.data());
  }
}
BENCHMARK(BM_ReadExcel)->Unit(benchmark::kMillisecond);

void BM_MapImportProducts(benchmark::State& state) {
  auto table = importdata::ReadExcel(xlsx());
  if (!table) fail(table.error());
  for (auto _ : state) {
    auto products = importdata::mapImportProducts(*table, {0, 1, 2, 3});
    if (!products) fail(products.error());
    benchmark::DoNotOptimize(*products);
  }
}
BENCHMARK(BM_MapImportProducts)->Unit(benchmark::kMillisecond);

// What the execute endpoint does: the rows mapped to products while the workbook is read.
void BM_ReadExcelIntoProducts(benchmark::State& state) {
  for (auto _ : state) {
    importdata::ProductMapper mapper({0, 1, 2, 3});
    if (auto read = importdata::ReadExcel(xlsx(), mapper); !read) fail(read.error());
    auto products = mapper.finish();
    if (!products) fail(products.error());
    benchmark::DoNotOptimize(*products);
  }
}
BENCHMARK(BM_ReadExcelIntoProducts)->Unit(benchmark::kMillisecond);

bool write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
    std::filesystem::path dir(argv[2]);
    return write(dir / "prices.csv", csv()) && write(dir / "prices.xlsx", xlsx()) &&
                   write(dir / "prices-undimensioned.xlsx", importbench::xlsxFile(false)) &&
                   write(dir / "prices-55-columns.xlsx", importbench::xlsxFile(true, 50))
               ? 0
               : 1;
  }
  // Made before timing starts.
  csv();
  xlsx();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
