// The product catalogue: search, writes and imports.
#include <algorithm>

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

}  // namespace

ProductList Store::ListPage(std::string_view query, int64_t limit, int64_t offset) {
  std::lock_guard lock(mu);
  ProductList list;
  offset = std::max<int64_t>(offset, 0);
  std::string_view search = util::trimSpace(query);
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
