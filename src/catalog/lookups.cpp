// The price lookup and what it records: history, the lookup counter, missed lookups and their reports.
#include <charconv>

#include "catalog/rows.h"
#include "catalog/store.h"

namespace catalog {

// The read and what it records share one transaction: a terminal request costs as few commits as it can.
util::Result<Product> Store::Lookup(std::string_view barcode) {
  std::lock_guard lock(mu);
  std::optional<Product> product;
  bool read = false;
  auto recorded = inTx([&]() -> util::Status {
    if (auto found = findProduct(barcode, product); !found) return found;
    read = true;
    util::Time at = now();
    // The price is not told unless the lookup is recorded.
    return product ? recordFound(*product, at) : recordMissed(barcode, at);
  });
  if (!read) {
    // The transaction never began (another program holds the write lock): a plain read still tells a
    // miss, which needs no recording to be answered; a found price is not told unrecorded.
    if (auto found = findProduct(barcode, product); !found || product) return recorded.error();
    return ErrNotFound;
  }
  // The caller still learns "not found" when the miss cannot be recorded.
  if (!product) return ErrNotFound;
  if (!recorded) return recorded.error();
  return std::move(*product);
}

util::Status Store::findProduct(std::string_view barcode, std::optional<Product>& product) {
  auto q = db.query("SELECT barcode, name, price, unit, updated_at FROM products WHERE barcode = ?", barcode);
  if (!q) return q.error();
  if (q->next()) {
    product = readProduct(*q);
    return {};
  }
  return q->status();
}

util::Status Store::recordFound(const Product& product, util::Time viewed) {
  auto done = db.exec("INSERT INTO lookup_history (barcode, name, price, unit, viewed_at) VALUES (?, ?, ?, ?, ?)",
                      product.Barcode, product.Name, product.Price, product.Unit, util::formatTime(viewed));
  if (!done) return done.error();
  done = db.exec(
      "INSERT INTO settings (key, value) VALUES ('lookup_total', '1')"
      " ON CONFLICT(key) DO UPDATE SET value = CAST(value AS INTEGER) + 1");
  if (!done) return done.error();
  return pruneHistory(viewed);
}

util::Status Store::recordMissed(std::string_view barcode, util::Time seen) {
  std::string seenAt = util::formatTime(seen);
  auto done = db.exec(
      "INSERT INTO missed_lookups (barcode, attempts, first_seen, last_seen) VALUES (?, 1, ?, ?)"
      " ON CONFLICT(barcode) DO UPDATE SET attempts = attempts + 1, last_seen = excluded.last_seen",
      barcode, seenAt, seenAt);
  if (!done) return done.error();
  done = db.exec(
      "DELETE FROM missed_lookups WHERE barcode NOT IN"
      " (SELECT barcode FROM missed_lookups ORDER BY last_seen DESC LIMIT ?)",
      maxMissedEntries);
  if (!done) return done.error();
  return pruneHistory(seen);
}

std::vector<MissedLookup> Store::MissedLookups(int limit) {
  std::lock_guard lock(mu);
  if (limit <= 0) limit = maxMissedEntries;
  std::vector<MissedLookup> missed;
  auto q = db.query(
      "SELECT barcode, attempts, first_seen, last_seen FROM missed_lookups ORDER BY last_seen DESC, rowid DESC LIMIT ?",
      limit);
  if (!q) return missed;
  while (q->next()) {
    missed.push_back(MissedLookup{std::string(q->text(0)), q->integer(1), util::parseTime(q->text(2)),
                                  util::parseTime(q->text(3))});
  }
  return missed;
}

int64_t Store::MissedCount() {
  std::lock_guard lock(mu);
  return readCount(db.query("SELECT COUNT(*) FROM missed_lookups"));
}

util::Status Store::DismissMissed(std::string_view barcode) {
  std::lock_guard lock(mu);
  auto deleted = db.exec("DELETE FROM missed_lookups WHERE barcode = ?", barcode);
  if (!deleted) return deleted.error();
  if (*deleted == 0) return ErrNotFound;
  return {};
}

// With exactly one MAX() aggregate, SQLite takes the bare columns name, price and unit from the row with the
// latest viewed_at of each barcode.
std::vector<TopProduct> Store::TopProducts(util::Time since, int limit) {
  std::lock_guard lock(mu);
  std::vector<TopProduct> top;
  std::string sinceAt = util::formatTime(since);
  auto q = db.query(
      "SELECT barcode, name, price, unit, COUNT(*) AS lookups, MAX(viewed_at) FROM lookup_history"
      " WHERE viewed_at >= ? GROUP BY barcode ORDER BY lookups DESC, MAX(viewed_at) DESC, barcode LIMIT ?",
      sinceAt, limit);
  if (!q) return top;
  while (q->next()) {
    top.push_back(TopProduct{std::string(q->text(0)), std::string(q->text(1)), q->real(2), std::string(q->text(3)),
                             q->integer(4)});
  }
  return top;
}

std::vector<catalog::Lookup> Store::History(int limit) {
  std::lock_guard lock(mu);
  if (limit <= 0) limit = defaultHistoryLimit;
  std::vector<catalog::Lookup> history;
  auto q = db.query("SELECT barcode, name, price, unit, viewed_at FROM lookup_history ORDER BY id DESC LIMIT ?", limit);
  if (!q) return history;
  while (q->next()) {
    history.push_back(catalog::Lookup{std::string(q->text(0)), std::string(q->text(1)), q->real(2),
                                      std::string(q->text(3)), util::parseTime(q->text(4))});
  }
  return history;
}

int64_t Store::LookupTotal() {
  std::lock_guard lock(mu);
  std::string value = setting("lookup_total").value_or("");
  int64_t total = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), total);
  if (ec != std::errc() || end != value.data() + value.size()) return 0;
  return total;
}

}  // namespace catalog
