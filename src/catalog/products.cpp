// The product catalogue: search, writes and imports.
#include <algorithm>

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

// The index reads a page's rows one by one: longer pages, and unlimited ones, are left to SQL. So is a
// query that LIKE could refuse as too long a pattern (50,000 bytes by default).
constexpr int64_t maxIndexedPage = 1000;
constexpr size_t maxIndexedQuery = 4096;

std::optional<int64_t> dataVersion(sqlite::Database& db) {
  auto q = db.query("PRAGMA data_version");
  if (!q || !q->next()) return std::nullopt;
  return q->integer(0);
}

}  // namespace

ProductList Store::ListPage(std::string_view query, int64_t limit, int64_t offset) {
  std::lock_guard lock(mu);
  offset = std::max<int64_t>(offset, 0);
  std::string_view search = util::trimSpace(query);
  bool indexed = limit >= 0 && limit <= maxIndexedPage &&
                 (search.empty() || (search.size() <= maxIndexedQuery && isPlainText(search))) &&
                 refreshProductIndex() && (search.empty() || productIndex.searchable());
  if (!indexed) return listPageSQL(db, search, limit, offset);
  ProductIndex::Page page =
      search.empty() ? productIndex.slice(offset, limit) : productIndex.search(search, offset, limit);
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
  if (productIndexVersion == version) return true;
  productsChanged();
  auto rows = db.query("SELECT rowid, barcode, name FROM products ORDER BY name COLLATE NOCASE, barcode");
  if (!rows) return false;
  while (rows->next()) productIndex.add(rows->integer(0), rows->text(1), rows->text(2));
  if (!rows->status()) {
    productIndex.clear();
    return false;
  }
  productIndex.shrink();
  productIndexVersion = version;
  return true;
}

void Store::productsChanged() {
  if (!productIndexVersion && productIndex.size() == 0) return;
  productIndex.clear();
  productIndexVersion.reset();
}

util::Result<Product> Store::Upsert(Product product) {
  std::lock_guard lock(mu);
  util::Time updated = now();
  std::string updatedAt = util::formatTime(updated);
  if (auto written = upsertProduct(product, updatedAt); !written) return written.error();
  product.UpdatedAt = updated;
  return product;
}

util::Status Store::Delete(std::string_view barcode) {
  std::lock_guard lock(mu);
  productsChanged();
  auto deleted = db.exec("DELETE FROM products WHERE barcode = ?", barcode);
  if (!deleted) return deleted.error();
  if (*deleted == 0) return ErrNotFound;
  return {};
}

util::Status Store::Import(const std::vector<Product>& products) {
  return ImportEach([&products](const ProductPut& put) {
    for (const Product& product : products) {
      if (auto done = put(product); !done) return done;
    }
    return util::Status{};
  });
}

util::Status Store::ImportEach(const std::function<util::Status(const ProductPut& put)>& produce) {
  std::lock_guard lock(mu);
  std::string updatedAt = util::formatTime(now());
  return inTx([&] { return produce([&](const Product& product) { return upsertProduct(product, updatedAt); }); });
}

int64_t Store::Count() {
  std::lock_guard lock(mu);
  return readCount(db.query("SELECT COUNT(*) FROM products"));
}

util::Status Store::upsertProduct(const Product& product, std::string_view updatedAt) {
  productsChanged();
  if (auto done = db.exec("DELETE FROM missed_lookups WHERE barcode = ?", product.Barcode); !done) return done.error();
  auto done = db.exec(
      "INSERT INTO products (barcode, name, price, unit, updated_at) VALUES (?, ?, ?, ?, ?)"
      " ON CONFLICT(barcode) DO UPDATE SET name = excluded.name, price = excluded.price, unit = excluded.unit,"
      " updated_at = excluded.updated_at",
      product.Barcode, product.Name, product.Price, product.Unit, updatedAt);
  if (!done) return done.error();
  return {};
}

}  // namespace catalog
