// The product catalogue: search, writes and imports.
#include <fmt/format.h>

#include <algorithm>
#include <numeric>
#include <span>

#include "catalog/latin_fold.h"
#include "catalog/product_index.h"
#include "catalog/rows.h"
#include "catalog/store.h"
#include "util/text.h"

namespace catalog {

namespace {

// "%" and "_" in the search match only themselves.
std::string likePattern(std::string_view query) {
  std::string pattern = "%";
  for (char c : query) {
    if (c == '\\' || c == '%' || c == '_') pattern += '\\';
    pattern += c;
  }
  pattern += '%';
  return pattern;
}

void appendProducts(util::Result<sqlite::Query> q, std::vector<Product>& out) {
  if (!q) return;
  while (q->next()) out.push_back(readProduct(*q));
}

// An import writes this many products a statement: a statement's own cost, run once per product, was a
// third of an import's write.
constexpr size_t rowsPerStatement = 64;

// "INSERT ... VALUES (?2, ?3, ?4, ?5, ?1), (?6, ...) ..." for that many products, all with the time ?1.
// A price list imported again mostly keeps its names. Rewriting a name moves its entry in the name index,
// most of the cost of an import's write, so a product whose name stays is updated without it; one whose
// name changed is left alone here, and not counted among the rows changed.
std::string upsertKeepingNamesSQL(size_t products) {
  std::string sql = "INSERT INTO products (barcode, name, price, unit, updated_at) VALUES ";
  for (size_t k = 0; k < products; ++k) {
    const size_t first = 2 + 4 * k;
    sql += fmt::format("{}(?{}, ?{}, ?{}, ?{}, ?1)", k > 0 ? ", " : "", first, first + 1, first + 2, first + 3);
  }
  sql += " ON CONFLICT(barcode) DO UPDATE SET price = excluded.price, unit = excluded.unit,"
         " updated_at = excluded.updated_at WHERE name = excluded.name";
  return sql;
}

util::Result<int64_t> upsertKeepingNames(sqlite::Database& db, const PackedProducts& products,
                                         std::span<const uint32_t> batch, const std::string& updatedAt) {
  static const std::string one = upsertKeepingNamesSQL(1);
  static const std::string full = upsertKeepingNamesSQL(rowsPerStatement);
  return db.execBound(batch.size() == 1 ? one : full, [&](sqlite::Bindings& bind) {
    bind.add(updatedAt);
    for (uint32_t i : batch) {
      const ProductView product = products[i];
      bind.add(product.Barcode).add(product.Name).add(product.Price).add(product.Unit);
    }
  });
}

// The search as SQL states it: the count, then the page in the index order of names.
ProductList listPageSQL(sqlite::Database& db, std::string_view search, int64_t limit, int64_t offset) {
  ProductList list;
  if (search.empty()) {
    list.Total = readCount(db.query("SELECT COUNT(*) FROM products"));
    appendProducts(db.query("SELECT barcode, name, price, unit, updated_at FROM products"
                            " ORDER BY name COLLATE NOCASE, barcode LIMIT ? OFFSET ?",
                            limit, offset),
                   list.Products);
    return list;
  }
  std::string pattern = likePattern(search);
  list.Total = readCount(db.query(
      "SELECT COUNT(*) FROM products WHERE barcode LIKE ? ESCAPE '\\' OR name LIKE ? ESCAPE '\\'", pattern, pattern));
  appendProducts(db.query("SELECT barcode, name, price, unit, updated_at FROM products"
                          " WHERE barcode LIKE ? ESCAPE '\\' OR name LIKE ? ESCAPE '\\'"
                          " ORDER BY name COLLATE NOCASE, barcode LIMIT ? OFFSET ?",
                          pattern, pattern, limit, offset),
                 list.Products);
  return list;
}

// The search without accents where the index cannot answer: every product read in list order and
// matched as the index matches it.
ProductList listPageIgnoringAccentsSQL(sqlite::Database& db, std::string_view search, int64_t limit, int64_t offset) {
  ProductList list;
  const std::string needle = foldLatin(search);
  auto q = db.query("SELECT barcode, name, price, unit, updated_at FROM products ORDER BY name COLLATE NOCASE, barcode");
  if (!q) return list;
  while (q->next()) {
    if (foldLatin(q->text(0)).find(needle) == std::string::npos && foldLatin(q->text(1)).find(needle) == std::string::npos) {
      continue;
    }
    if (list.Total >= offset && (limit < 0 || list.Total - offset < limit)) list.Products.push_back(readProduct(*q));
    ++list.Total;
  }
  return list;
}

// The index reads a page's rows one by one: longer pages, and unlimited ones, are left to SQL. So is a
// query that LIKE could refuse as too long a pattern (50,000 bytes by default).
constexpr int64_t maxIndexedPage = 1000;
constexpr size_t maxIndexedQuery = 4096;
// Single writes noted for the next page; beyond these the list is built again.
constexpr size_t maxNotedWrites = 64;

constexpr const char* upsertSQL =
    "INSERT INTO products (barcode, name, price, unit, updated_at) VALUES (?, ?, ?, ?, ?)"
    " ON CONFLICT(barcode) DO UPDATE SET name = excluded.name, price = excluded.price, unit = excluded.unit,"
    " updated_at = excluded.updated_at";

std::optional<int64_t> dataVersion(sqlite::Database& db) {
  auto q = db.query("PRAGMA data_version");
  if (!q || !q->next()) return std::nullopt;
  return q->integer(0);
}

}  // namespace

// The page and its total are read in one read transaction, so they show one committed state: read one
// statement each, the rows of a page could straddle a commit by another program.
ProductList Store::ListPage(std::string_view query, int64_t limit, int64_t offset, bool ignoringAccents) {
  std::lock_guard lock(mu);
  const bool snapshot = static_cast<bool>(db.exec("BEGIN"));
  ProductList list = listPage(util::trimSpace(query), limit, std::max<int64_t>(offset, 0), ignoringAccents);
  if (snapshot) static_cast<void>(db.exec("COMMIT"));
  return list;
}

ProductList Store::listPage(std::string_view search, int64_t limit, int64_t offset, bool ignoringAccents) {
  bool indexed = limit >= 0 && limit <= maxIndexedPage &&
                 (search.empty() || (search.size() <= maxIndexedQuery && isPlainText(search))) &&
                 refreshProductIndex() && (search.empty() || productIndex.searchable());
  if (!indexed && ignoringAccents && !search.empty()) return listPageIgnoringAccentsSQL(db, search, limit, offset);
  if (!indexed) return listPageSQL(db, search, limit, offset);
  ProductIndex::Page page = search.empty()     ? productIndex.slice(offset, limit)
                            : ignoringAccents ? productIndex.searchIgnoringAccents(search, offset, limit)
                                              : productIndex.search(search, offset, limit);
  ProductList list;
  list.Total = page.total;
  list.Products.reserve(page.rowids.size());
  for (int64_t rowid : page.rowids) {
    appendProducts(db.query("SELECT barcode, name, price, unit, updated_at FROM products WHERE rowid = ?", rowid),
                   list.Products);
  }
  return list;
}

bool Store::refreshProductIndex() {
  std::optional<int64_t> version = dataVersion(db);
  if (!version) return false;
  if (productIndexVersion == version && applyProductWrites()) return true;
  productsChanged();
  // The table in rowid order is read much faster than through the name index, and plain texts sort in
  // memory by the same rules; other texts are read again in SQLite's own order.
  bool loaded = loadProductIndex(false);
  if (loaded && productIndex.searchable()) {
    productIndex.sortByName();
  } else if (loaded) {
    loaded = loadProductIndex(true);
  }
  if (!loaded) return false;
  productIndexVersion = version;
  return true;
}

bool Store::loadProductIndex(bool inListOrder) {
  productIndex.clear();
  auto rows = inListOrder ? db.query("SELECT rowid, barcode, name, typeof(barcode) = 'text' AND typeof(name) = 'text'"
                                     " FROM products ORDER BY name COLLATE NOCASE, barcode")
                          : db.query("SELECT rowid, barcode, name, typeof(barcode) = 'text' AND typeof(name) = 'text'"
                                     " FROM products");
  if (!rows) return false;
  while (rows->next()) productIndex.add(rows->integer(0), rows->text(1), rows->text(2), rows->integer(3) != 0);
  if (!rows->status()) {
    productIndex.clear();
    return false;
  }
  productIndex.shrink();
  return true;
}

void Store::productsChanged() {
  productIndexVersion.reset();
  productIndexWrites.clear();
}

// Before a single write: the rowid the barcode has now, for the next page to take its entry out.
void Store::noteProductWrite(const std::string& barcode) {
  if (!productIndexVersion) return;
  if (productIndexWrites.size() >= maxNotedWrites) return productsChanged();
  auto q = db.query("SELECT rowid FROM products WHERE barcode = ?", barcode);
  if (!q) return productsChanged();
  std::optional<int64_t> rowid;
  if (q->next()) rowid = q->integer(0);
  if (!q->status()) return productsChanged();
  productIndexWrites.push_back({rowid, barcode});
}

// Puts each noted product back in its place: its old entry out, its row as it is now in.
bool Store::applyProductWrites() {
  auto barcodeOf = [this](int64_t rowid) -> std::optional<std::string> {
    auto q = db.query("SELECT barcode FROM products WHERE rowid = ?", rowid);
    if (!q || !q->next()) return std::nullopt;
    return std::string(q->text(0));
  };
  for (const NotedWrite& write : productIndexWrites) {
    if (write.rowid) productIndex.remove(*write.rowid);
    int64_t rowid = 0;
    std::string barcode, name;
    {
      auto q = db.query("SELECT rowid, barcode, name FROM products WHERE barcode = ?", write.barcode);
      if (!q) return false;
      if (!q->next()) {
        if (!q->status()) return false;
        continue;  // deleted
      }
      rowid = q->integer(0);
      barcode = q->text(1);
      name = q->text(2);
    }
    productIndex.remove(rowid);
    if (!productIndex.insert(rowid, barcode, name, barcodeOf)) return false;
  }
  productIndexWrites.clear();
  return true;
}

util::Result<Product> Store::Upsert(Product product, const ChangeSource& source) {
  std::lock_guard writes(productWrites);
  std::lock_guard lock(mu);
  util::Time updated = now();
  std::string updatedAt = util::formatTime(updated);
  noteProductWrite(product.Barcode);
  auto written = inTx([&]() -> util::Status {
    if (auto set = setChangeSource(source, std::nullopt, updated); !set) return set;
    if (auto done = writeProduct(product, updatedAt); !done) return done;
    if (auto cleared = clearChangeSource(); !cleared) return cleared;
    return pruneChanges(updated);
  });
  if (!written) {
    productsChanged();
    return written.error();
  }
  product.UpdatedAt = updated;
  return product;
}

util::Status Store::Delete(std::string_view barcode, const ChangeSource& source) {
  std::lock_guard writes(productWrites);
  std::lock_guard lock(mu);
  noteProductWrite(std::string(barcode));
  const util::Time at = now();
  bool found = false;
  auto deleted = inTx([&]() -> util::Status {
    if (auto set = setChangeSource(source, std::nullopt, at); !set) return set;
    auto done = db.exec("DELETE FROM products WHERE barcode = ?", barcode);
    if (!done) return done.error();
    found = *done > 0;
    if (auto cleared = clearChangeSource(); !cleared) return cleared;
    return pruneChanges(at);
  });
  if (!deleted) {
    productsChanged();
    return deleted.error();
  }
  if (!found) return ErrNotFound;
  return {};
}

util::Status Store::Import(const PackedProducts& products, const ChangeSource& source) {
  ImportRows rows = importRows(products);
  std::lock_guard writes(productWrites);
  std::lock_guard lock(mu);
  return writeImport(rows, util::formatTime(now()), [] { return util::Status{}; }, source);
}

std::unique_lock<std::recursive_mutex> Store::HoldProductWrites() { return std::unique_lock(productWrites); }

int64_t Store::distinctBarcodes(const ImportRows& rows) {
  int64_t distinct = 0;
  for (size_t at = 0; at < rows.order.size(); ++at) {
    if (at == 0 || rows.products[rows.order[at]].Barcode != rows.products[rows.order[at - 1]].Barcode) ++distinct;
  }
  return distinct;
}

Store::ImportRows Store::importRows(const PackedProducts& products) {
  ImportRows rows{products, std::vector<uint32_t>(products.size())};
  std::iota(rows.order.begin(), rows.order.end(), 0u);
  auto byBarcode = [&products](uint32_t a, uint32_t b) { return products[a].Barcode < products[b].Barcode; };
  // An undo's products come in order already, and a merge sort still compares them all over again.
  if (!std::is_sorted(rows.order.begin(), rows.order.end(), byBarcode)) {
    std::stable_sort(rows.order.begin(), rows.order.end(), byBarcode);
  }
  return rows;
}

util::Status Store::writeImport(const ImportRows& rows, const std::string& updatedAt,
                                const std::function<util::Status()>& alongside, const ChangeSource& source) {
  productsChanged();
  const util::Time runTime = util::parseTime(updatedAt);
  return inTx([&]() -> util::Status {
    if (auto done = alongside(); !done) return done;
    auto changesBefore = lastChangeID();
    if (!changesBefore) return changesBefore.error();
    auto run = beginRun(source, static_cast<int64_t>(rows.products.size()), runTime);
    if (!run) return run.error();
    if (auto set = setChangeSource(source, *run, runTime); !set) return set;
    if (auto written = writeProductRows(rows, updatedAt); !written) return written;
    // At most maxMissedEntries of them: each is looked up in the import, not every row in the table.
    std::vector<std::string> missed;
    {
      auto q = db.query("SELECT barcode FROM missed_lookups");
      if (!q) return q.error();
      while (q->next()) missed.emplace_back(q->text(0));
      if (!q->status()) return q->status();
    }
    auto byBarcode = [&rows](uint32_t i, std::string_view barcode) { return rows.products[i].Barcode < barcode; };
    for (const std::string& barcode : missed) {
      auto at = std::lower_bound(rows.order.begin(), rows.order.end(), barcode, byBarcode);
      bool imported = at != rows.order.end() && rows.products[*at].Barcode == barcode;
      if (!imported) continue;
      if (auto done = db.exec("DELETE FROM missed_lookups WHERE barcode = ?", barcode); !done) return done.error();
    }
    if (auto cleared = clearChangeSource(); !cleared) return cleared;
    if (auto counted = finishRun(*run, *changesBefore, distinctBarcodes(rows)); !counted) return counted;
    return pruneChanges(runTime);
  });
}

util::Status Store::writeProductRows(const ImportRows& rows, const std::string& updatedAt) {
  const std::span<const uint32_t> order(rows.order);
  for (size_t at = 0; at < order.size(); at += rowsPerStatement) {
    const auto batch = order.subspan(at, std::min(rowsPerStatement, order.size() - at));
    if (batch.size() == rowsPerStatement) {
      auto written = upsertKeepingNames(db, rows.products, batch, updatedAt);
      if (!written) return written.error();
      if (static_cast<size_t>(*written) == batch.size()) continue;
    }
    // Some product here was renamed, or its barcode came twice: one at a time, so that the last wins.
    for (uint32_t i : batch) {
      auto written = upsertKeepingNames(db, rows.products, std::span(&i, 1), updatedAt);
      if (!written) return written.error();
      if (*written > 0) continue;
      const ProductView product = rows.products[i];
      auto renamed = db.exec("UPDATE products SET name = ?, price = ?, unit = ?, updated_at = ? WHERE barcode = ?",
                             product.Name, product.Price, product.Unit, updatedAt, product.Barcode);
      if (!renamed) return renamed.error();
    }
  }
  return {};
}

int64_t Store::Count() {
  std::lock_guard lock(mu);
  return readCount(db.query("SELECT COUNT(*) FROM products"));
}

util::Status Store::writeProduct(const Product& product, std::string_view updatedAt) {
  if (auto done = db.exec("DELETE FROM missed_lookups WHERE barcode = ?", product.Barcode); !done) return done.error();
  auto done = db.exec(upsertSQL, product.Barcode, product.Name, product.Price, product.Unit, updatedAt);
  if (!done) return done.error();
  return {};
}

}  // namespace catalog
