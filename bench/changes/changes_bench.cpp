// The price history and the import runs at the store, in-process, on a catalogue of 50,000 products:
//   changes_import_50000_ms=<n>    one Import of 50,000 new products (50,000 history rows and a run)
//   changes_reimport_50000_ms=<n>  the same products again, every price changed, in the order of their names
//   changes_undo_50000_ms=<n>      the undo of that second run
//   changes_undo_first_50000_ms=<n> then the undo of the first: 50,000 products deleted
//   changes_run_bytes=<n>          what the second run added to the file: its history rows, their index
//                                  and its row of import_runs
//   changes_run_read_ms=<n>        that run read back with its largest price changes: the same pass over
//                                  its rows that counts them in the import, and more; what the run record
//                                  adds to an import is this and one row of import_runs
// The same Import without the records is storage_bench's storage_import_50000_ms and
// storage_reimport_50000_ms of a build before them (changes.sh compares when given one).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "catalog/sqlite.h"
#include "catalog/store.h"
#include "util/random.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int catalogueSize = 50000;

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void fail(const std::string& what, const util::Error& error) {
  std::fprintf(stderr, "%s: %s\n", what.c_str(), error.text().c_str());
  std::exit(1);
}

// The pages of the history's tables and indexes, in bytes.
int64_t historyBytes(const fs::path& db) {
  auto reader = catalog::sqlite::Database::open(db.string());
  if (!reader) fail("open", reader.error());
  auto q = reader->query(
      "SELECT SUM(pgsize) FROM dbstat WHERE name IN"
      " ('product_changes', 'idx_changes_barcode', 'import_runs')");
  if (!q || !q->next()) return -1;
  return q->integer(0);
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / ("vantelora-changes-bench-" + util::randomHex(8).value());
  int status = 0;
  {
    auto opened = catalog::Store::Open(dir / "tessalvine.db");
    if (!opened) fail("open store", opened.error());
    catalog::Store& store = **opened;

    std::vector<catalog::Product> products;
    for (int i = 1; i <= catalogueSize; ++i) {
      char barcode[16];
      std::snprintf(barcode, sizeof barcode, "789%010d", i);
      products.push_back({barcode, "Produto de teste " + std::to_string(i), (i % 5000) / 10.0 + 0.99, "un", {}});
    }
    auto start = Clock::now();
    if (auto done = store.Import(catalog::PackedProducts(products)); !done) fail("import", done.error());
    std::printf("changes_import_50000_ms=%.0f\n", millis(Clock::now() - start));

    std::sort(products.begin(), products.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
    for (auto& product : products) product.Price += 1;
    const catalog::PackedProducts again(products);
    // As storage_bench: half a second for the checkpoint to copy the first import into the file.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int64_t bytesBefore = historyBytes(dir / "tessalvine.db");
    start = Clock::now();
    if (auto done = store.Import(again); !done) fail("reimport", done.error());
    std::printf("changes_reimport_50000_ms=%.0f\n", millis(Clock::now() - start));
    const int64_t bytesAfter = historyBytes(dir / "tessalvine.db");
    if (bytesBefore >= 0 && bytesAfter >= 0) {
      std::printf("changes_run_bytes=%lld\n", static_cast<long long>(bytesAfter - bytesBefore));
    }

    const int64_t run = store.ImportRuns().front().ID;
    start = Clock::now();
    if (auto read = store.ImportRun(run); !read) fail("read the run", read.error());
    std::printf("changes_run_read_ms=%.0f\n", millis(Clock::now() - start));

    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    start = Clock::now();
    auto undone = store.UndoImportRun(run, catalog::StartedBy::API);
    if (!undone) fail("undo", undone.error());
    std::printf("changes_undo_50000_ms=%.0f\n", millis(Clock::now() - start));
    if (undone->Restored != catalogueSize) {
      std::fprintf(stderr, "undo restored %lld products\n", static_cast<long long>(undone->Restored));
      status = 1;
    }

    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    start = Clock::now();
    undone = store.UndoImportRun(store.ImportRuns().back().ID, catalog::StartedBy::API);
    if (!undone) fail("undo of the first import", undone.error());
    std::printf("changes_undo_first_50000_ms=%.0f\n", millis(Clock::now() - start));
    if (undone->Removed != catalogueSize) {
      std::fprintf(stderr, "undo removed %lld products\n", static_cast<long long>(undone->Removed));
      status = 1;
    }
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return status;
}
