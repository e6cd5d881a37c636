// The storage ceiling: the store's own work for terminal requests, in-process, with the server's pragmas and
// schema and a catalogue of 50,000 products. Before Google Benchmark's table it prints two lines for
// scripts (also with --benchmark_filter=NONE):
//   storage_ceiling_lookups_per_s=<n>   RecordTerminal then Lookup of a random known barcode, tight loop
//   storage_request_p50_us=<n> storage_request_p99_us=<n> storage_request_max_us=<n>
//                                       the time of one such request in that loop
//   storage_concurrent_lookups_per_s=<n> Lookups of random known barcodes from 16 threads at once
//   storage_import_50000_ms=<n>         one Import transaction of 50,000 products
//   storage_reimport_50000_ms=<n>       the same products again, new prices, in the order of their names as a
//                                       price list sorts them: every row an update. Half a second after the
//                                       first, as between two imports that each read their file first: the
//                                       checkpoint has copied the first into the database file meanwhile
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "catalog/store.h"
#include "util/random.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int catalogueSize = 50000;
constexpr int terminalCount = 16;
constexpr int concurrentLookups = 16;

std::string barcodeOf(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "789%010d", i);
  return text;
}

std::vector<catalog::Product> catalogue() {
  std::vector<catalog::Product> products;
  products.reserve(catalogueSize);
  for (int i = 1; i <= catalogueSize; ++i) {
    products.push_back({barcodeOf(i), "Produto de teste " + std::to_string(i), (i % 5000) / 10.0 + 0.99, "un", {}});
  }
  return products;
}

// A fresh store in its own temporary folder, removed with it.
struct Fixture {
  fs::path dir = fs::temp_directory_path() / ("vantelora-storage-bench-" + util::randomHex(8).value());
  std::unique_ptr<catalog::Store> store;

  Fixture() {
    auto opened = catalog::Store::Open(dir / "tessalvine.db");
    if (!opened) {
      std::fprintf(stderr, "open store: %s\n", opened.error().text().c_str());
      std::exit(1);
    }
    store = std::move(*opened);
  }
  ~Fixture() {
    store.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void mustImport(catalog::Store& store, const catalog::PackedProducts& products) {
  if (auto imported = store.Import(products); !imported) {
    std::fprintf(stderr, "import: %s\n", imported.error().text().c_str());
    std::exit(1);
  }
}

// What the server does for one price request of an identified terminal: the tracking write, then the lookup.
class TerminalTraffic {
public:
  TerminalTraffic() {
    for (int i = 0; i < terminalCount; ++i) {
      catalog::Terminal t;
      t.ID = "caixa-" + std::to_string(i);
      t.Name = "Caixa " + std::to_string(i);
      t.IP = "192.168.0." + std::to_string(10 + i);
      t.Firmware = "1.4.2";
      removeIDs_.push_back("ip-" + t.IP);
      terminals_.push_back(std::move(t));
    }
    for (int i = 1; i <= catalogueSize; ++i) barcodes_.push_back(barcodeOf(i));
  }

  bool request(catalog::Store& store) {
    size_t t = next_() % terminalCount;
    terminals_[t].LastSeen = util::now();
    if (!store.RecordTerminal(removeIDs_[t], terminals_[t])) return false;
    return static_cast<bool>(store.Lookup(barcodes_[next_() % barcodes_.size()]));
  }

private:
  std::vector<catalog::Terminal> terminals_;
  std::vector<std::string> removeIDs_;
  std::vector<std::string> barcodes_;
  std::mt19937_64 next_{20260101};
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void printFigures() {
  double window = 3;
  if (const char* s = std::getenv("STORAGE_CEILING_SECONDS")) window = std::atof(s);

  Fixture f;
  auto products = catalogue();
  catalog::PackedProducts packed(products);
  auto start = Clock::now();
  mustImport(*f.store, packed);
  std::printf("storage_import_50000_ms=%.0f\n", seconds(Clock::now() - start) * 1000);
  std::sort(products.begin(), products.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
  for (auto& product : products) product.Price += 1;
  packed = catalog::PackedProducts(products);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  start = Clock::now();
  mustImport(*f.store, packed);
  std::printf("storage_reimport_50000_ms=%.0f\n", seconds(Clock::now() - start) * 1000);

  TerminalTraffic traffic;
  for (int i = 0; i < 1000; ++i) traffic.request(*f.store);  // warm the page cache and the statements
  std::vector<Clock::duration> times;
  times.reserve(static_cast<size_t>(window * 20000));
  start = Clock::now();
  auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(window));
  for (auto began = start; began < end;) {
    if (!traffic.request(*f.store)) {
      std::fprintf(stderr, "lookup failed\n");
      std::exit(1);
    }
    auto ended = Clock::now();
    times.push_back(ended - began);
    began = ended;
  }
  std::printf("storage_ceiling_lookups_per_s=%.0f\n",
              static_cast<double>(times.size()) / seconds(Clock::now() - start));
  std::sort(times.begin(), times.end());
  auto percentile = [&](double p) {
    return seconds(times[static_cast<size_t>(p * static_cast<double>(times.size() - 1))]) * 1e6;
  };
  std::printf("storage_request_p50_us=%.0f storage_request_p99_us=%.0f storage_request_max_us=%.0f\n",
              percentile(0.5), percentile(0.99), percentile(1.0));

  // Lookups from as many threads as the server's terminal lane runs, each its own terminal: they share
  // commits.
  std::atomic<int64_t> looked{0};
  std::atomic<bool> failed{false};
  {
    std::vector<std::jthread> lookups;
    start = Clock::now();
    end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(window));
    for (int t = 0; t < concurrentLookups; ++t) {
      lookups.emplace_back([&, t] {
        std::mt19937_64 next(static_cast<uint64_t>(t));
        for (int64_t n = 0;; ++n) {
          if (n % 64 == 0 && Clock::now() >= end) break;
          if (!f.store->Lookup(barcodeOf(static_cast<int>(next() % catalogueSize) + 1))) failed = true;
          ++looked;
        }
      });
    }
  }
  if (failed) {
    std::fprintf(stderr, "lookup failed\n");
    std::exit(1);
  }
  std::printf("storage_concurrent_lookups_per_s=%.0f\n", static_cast<double>(looked) / seconds(Clock::now() - start));
  std::fflush(stdout);
}

void BM_TerminalLookup(benchmark::State& state) {
  Fixture f;
  mustImport(*f.store, catalog::PackedProducts(catalogue()));
  TerminalTraffic traffic;
  for (auto _ : state) {
    if (!traffic.request(*f.store)) state.SkipWithError("lookup failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TerminalLookup)->Unit(benchmark::kMicrosecond);

void BM_Import50000(benchmark::State& state) {
  Fixture f;
  const catalog::PackedProducts products(catalogue());
  for (auto _ : state) mustImport(*f.store, products);  // later rounds overwrite: the update path
  state.SetItemsProcessed(state.iterations() * catalogueSize);
}
BENCHMARK(BM_Import50000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  printFigures();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
