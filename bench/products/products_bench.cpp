// The panel's product list at 50,000 and 200,000 products, in-process: the store's time for each page
// or search (ListPage, as the products endpoint calls it), beside the same answer from the plain SQL
// (count, then page in name order) run on a connection of its own to the same database, in the same
// process: the ceiling to beat. Also a product write followed by the first page (the write is put in
// place in the in-memory list), a write by another connection followed by the first page (the list is
// read again), and one product write alone. The search without accents (the panel's second try) is
// measured on the same catalogue, then on one with an accented name, alone and after a write.
//
// Output: one table per catalogue size: case, store ms, plain SQL ms (medians of repeated runs) and the
// ratio store / plain.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "catalog/rows.h"
#include "catalog/sqlite.h"
#include "catalog/store.h"
#include "util/random.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int64_t pageSize = 50;

// The catalogue of the other benchmarks: barcodes 789 and ten digits, names "Produto de teste <i>".
std::string barcodeOf(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "789%010d", i);
  return text;
}

catalog::PackedProducts catalogue(int size) {
  catalog::PackedProducts products;
  for (int i = 1; i <= size; ++i) {
    products.add(barcodeOf(i), "Produto de teste " + std::to_string(i), (i % 5000) / 10.0 + 0.99, "un");
  }
  return products;
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

// The search exactly as its SQL reads, on a connection with the store's page cache size.
class PlainSQL {
public:
  explicit PlainSQL(const fs::path& file) {
    auto opened = catalog::sqlite::Database::open(file.string());
    if (!opened) fail("open plain connection: " + opened.error().text());
    db = std::move(*opened);
    if (auto done = db.execScript("PRAGMA busy_timeout = 5000; PRAGMA cache_size = -1536"); !done) {
      fail("configure plain connection: " + done.error().text());
    }
  }

  void exec(const char* sql) {
    if (auto done = db.execScript(sql); !done) fail(std::string(sql) + ": " + done.error().text());
  }

  catalog::ProductList page(const std::string& search, int64_t limit, int64_t offset) {
    catalog::ProductList list;
    auto read = [&list](util::Result<catalog::sqlite::Query> q) {
      while (q && q->next()) list.Products.push_back(catalog::readProduct(*q));
    };
    if (search.empty()) {
      list.Total = catalog::readCount(db.query("SELECT COUNT(*) FROM products"));
      read(db.query("SELECT barcode, name, price, unit, updated_at FROM products"
                    " ORDER BY name COLLATE NOCASE, barcode LIMIT ? OFFSET ?",
                    limit, offset));
      return list;
    }
    std::string pattern = "%" + search + "%";  // the benchmark's queries hold no %, _ or backslash
    list.Total = catalog::readCount(db.query(
        "SELECT COUNT(*) FROM products WHERE barcode LIKE ? ESCAPE '\\' OR name LIKE ? ESCAPE '\\'", pattern, pattern));
    read(db.query("SELECT barcode, name, price, unit, updated_at FROM products"
                  " WHERE barcode LIKE ? ESCAPE '\\' OR name LIKE ? ESCAPE '\\'"
                  " ORDER BY name COLLATE NOCASE, barcode LIMIT ? OFFSET ?",
                  pattern, pattern, limit, offset));
    return list;
  }

private:
  catalog::sqlite::Database db;
};

// Median milliseconds of fn over runs, after one run that warms caches and statements.
double medianMs(int runs, const std::function<void()>& fn) {
  fn();
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    fn();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

bool sameAnswer(const catalog::ProductList& a, const catalog::ProductList& b) {
  if (a.Total != b.Total || a.Products.size() != b.Products.size()) return false;
  for (size_t i = 0; i < a.Products.size(); ++i) {
    if (a.Products[i].Barcode != b.Products[i].Barcode) return false;
  }
  return true;
}

void measure(int size) {
  fs::path dir = fs::temp_directory_path() / ("vantelora-products-bench-" + util::randomHex(8).value());
  fs::path file = dir / "tessalvine.db";
  {
    auto opened = catalog::Store::Open(file);
    if (!opened) fail("open store: " + opened.error().text());
    std::unique_ptr<catalog::Store> store = std::move(*opened);
    auto products = catalogue(size);
    if (auto imported = store->Import(products); !imported) fail("import: " + imported.error().text());
    PlainSQL plain(file);

    int64_t lastOffset = (size - 1) / pageSize * pageSize;
    // ignoringAccents: the panel's second try; on this catalogue of ASCII names it answers what the
    // search for plainQuery answers.
    struct Case {
      const char* name;
      std::string query;
      int64_t offset;
      bool ignoringAccents = false;
      std::string plainQuery = query;
    };
    const Case cases[] = {
        {"first page", "", 0},
        {"last page", "", lastOffset},
        {"full barcode", barcodeOf(size / 2 + 7), 0},
        {"name, many matches", "teste 1", 0},
        {"name, all match", "Produto", 0},
        {"name, no match", "chocolate", 0},
        {"3 digits, many", "999", 0},
        {"no accents, many", "T\xC3\x89STE 1", 0, true, "teste 1"},
        {"no accents, none", "chocol\xC3\xA1te", 0, true, "chocolate"},
    };
    std::printf("\n%d products\n%-20s %8s %12s %12s %8s\n", size, "case", "matches", "store_ms", "plain_sql_ms",
                "ratio");
    int runs = size > 100000 ? 9 : 15;
    for (const Case& c : cases) {
      auto mine = store->ListPage(c.query, pageSize, c.offset, c.ignoringAccents);
      if (!sameAnswer(mine, plain.page(c.plainQuery, pageSize, c.offset))) fail(std::string(c.name) + ": answers differ");
      double storeMs = medianMs(runs, [&] { store->ListPage(c.query, pageSize, c.offset, c.ignoringAccents); });
      double plainMs = medianMs(runs, [&] { plain.page(c.plainQuery, pageSize, c.offset); });
      std::printf("%-20s %8lld %12.3f %12.3f %8.3f\n", c.name, static_cast<long long>(mine.Total), storeMs, plainMs,
                  storeMs / plainMs);
    }

    // A product written through the store is put back in its place by the next page; a write by another
    // connection has the whole list read again.
    int written = 0;
    double patchMs = medianMs(runs, [&] {
      catalog::Product p{barcodeOf(size / 3), "Produto alterado " + std::to_string(++written), 1.5, "un", {}};
      if (!store->Upsert(p)) fail("upsert failed");
      store->ListPage("", pageSize, 0);
    });
    double rebuildMs = medianMs(5, [&] {
      plain.exec("UPDATE products SET price = price + 1 WHERE rowid = 1");
      store->ListPage("", pageSize, 0);
    });
    double upsertMs = medianMs(runs, [&] {
      catalog::Product p{barcodeOf(size / 3), "Produto alterado " + std::to_string(++written), 1.5, "un", {}};
      if (!store->Upsert(p)) fail("upsert failed");
    });
    std::printf("%-20s %8s %12.3f %12s %8s\n", "write + first page", "", patchMs, "", "");
    std::printf("%-20s %8s %12.3f %12s %8s\n", "other conn. + page", "", rebuildMs, "", "");
    std::printf("%-20s %8s %12.3f %12s %8s\n", "one product write", "", upsertMs, "", "");

    // With one accented name the texts without accents are folded once, when first searched, and again
    // after each change to the list.
    if (!store->Upsert(catalog::Product{"accented", "P\xC3\xA3o de queijo", 9.9, "kg", {}})) fail("upsert failed");
    double accentedMs = medianMs(runs, [&] { store->ListPage("teste 1", pageSize, 0, true); });
    double refoldMs = medianMs(runs, [&] {
      catalog::Product p{barcodeOf(size / 3), "Produto alterado " + std::to_string(++written), 1.5, "un", {}};
      if (!store->Upsert(p)) fail("upsert failed");
      store->ListPage("teste 1", pageSize, 0, true);
    });
    std::printf("%-20s %8s %12.3f %12s %8s\n", "accented, no acc.", "", accentedMs, "", "");
    std::printf("%-20s %8s %12.3f %12s %8s\n", "write + no acc.", "", refoldMs, "", "");
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = {50000, 200000};
  if (argc > 1) {
    sizes.clear();
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  }
  for (int size : sizes) measure(size);
  return 0;
}
