// The price lookup and what it records: history, the lookup counter, missed lookups and their reports.
#include <charconv>

#include "catalog/rows.h"
#include "catalog/store.h"

namespace catalog {

util::Result<Product> Store::Lookup(std::string_view barcode, std::optional<ScaleSale>* sale) {
  PendingLookup lookup{barcode};
  lookups.join(lookup);
  if (sale != nullptr) *sale = lookup.sale;
  return std::move(lookup.result);
}

void Store::recordLookups(std::span<PendingLookup* const> batch) {
  std::lock_guard lock(mu);
  if (batch.size() > 1 && recordTogether(batch)) return;
  for (PendingLookup* lookup : batch) recordAlone(*lookup);
}

// The read and what it records share one transaction: a terminal request costs as few commits as it can.
void Store::recordAlone(PendingLookup& lookup) {
  std::optional<Product> product;
  bool read = false;
  auto recorded = inTx([&]() -> util::Status {
    if (auto found = findLookedUp(lookup, product); !found) return found;
    read = true;
    util::Time at = now();
    util::Status done = product ? recordFound(*product, at) : recordMissed(lookup.barcode, at);
    if (done && product) done = countFound(1);
    if (done) done = pruneHistory(at);
    return done;
  });
  if (!read) return answerUnrecorded(lookup, recorded.error());
  if (!product) {
    lookup.result = ErrNotFound;  // also when the miss could not be recorded
  } else if (!recorded) {
    lookup.result = recorded.error();  // the price is not told unless the lookup is recorded
  } else {
    lookup.result = std::move(*product);
  }
}

// Each lookup's read and record as recordAlone makes them, the counter raised once by the lookups found,
// and pruning once, at the latest time recorded (which deletes what pruning after each would have).
bool Store::recordTogether(std::span<PendingLookup* const> batch) {
  if (auto begun = db.exec("BEGIN IMMEDIATE"); !begun) {
    for (PendingLookup* lookup : batch) answerUnrecorded(*lookup, begun.error());
    return true;
  }
  std::optional<util::Time> latest;
  int64_t found = 0;
  util::Status done;
  for (PendingLookup* lookup : batch) {
    std::optional<Product> product;
    done = findLookedUp(*lookup, product);
    if (!done) break;
    util::Time at = now();
    done = product ? recordFound(*product, at) : recordMissed(lookup->barcode, at);
    if (!done) break;
    if (!latest || *latest < at) latest = at;
    if (product) {
      ++found;
      lookup->result = std::move(*product);
    } else {
      lookup->result = ErrNotFound;
    }
  }
  if (done && found > 0) done = countFound(found);
  if (done && latest) done = pruneHistory(*latest);
  if (!done) {
    static_cast<void>(db.exec("ROLLBACK"));
    return false;
  }
  auto committed = db.exec("COMMIT");
  if (committed) return true;
  // Also after a failed COMMIT, which leaves the transaction open in SQLite.
  static_cast<void>(db.exec("ROLLBACK"));
  for (PendingLookup* lookup : batch) {
    if (lookup->result) lookup->result = committed.error();
  }
  return true;
}

// Another program holds the write lock: a plain read still tells a miss, which needs no recording to be
// answered; a found price is not told unrecorded.
void Store::answerUnrecorded(PendingLookup& lookup, const util::Error& error) {
  std::optional<Product> product;
  auto read = findLookedUp(lookup, product);
  if (!read || product) {
    lookup.result = error;
  } else {
    lookup.result = ErrNotFound;
  }
}

util::Status Store::findLookedUp(PendingLookup& lookup, std::optional<Product>& product) {
  lookup.sale.reset();
  if (auto found = findProduct(lookup.barcode, product); !found || product) return found;
  return findScaleItem(lookup, product);
}

// Only after a miss: every other barcode costs nothing more. The item's code is its product's barcode as
// printed or without its leading zeros; the product answers with the package's price and is recorded so.
util::Status Store::findScaleItem(PendingLookup& lookup, std::optional<Product>& product) {
  if (!isScaleBarcode(lookup.barcode)) return {};
  std::optional<ScaleLayout> layout = parseScaleLayout(setting(scaleLayoutSetting).value_or(""));
  if (!layout) return {};
  std::optional<ScaleLabel> label = readScaleLabel(lookup.barcode, *layout);
  if (!label) return {};
  if (auto found = findProduct(label->itemCode, product); !found) return found;
  const size_t zeros = label->itemCode.find_first_not_of('0');
  if (!product && zeros != 0 && zeros != std::string::npos) {
    const std::string unpadded = label->itemCode.substr(zeros);
    if (auto found = findProduct(unpadded, product); !found) return found;
  }
  if (!product) return {};
  ScaleSale sale{std::nullopt, product->Price};
  if (layout->value == ScaleLayout::Value::weight) {
    sale.weightKg = static_cast<double>(label->value) / 1000;
    product->Price = weighedPrice(label->value, sale.pricePerKg);
  } else {
    product->Price = static_cast<double>(label->value) / 100;
  }
  lookup.sale = sale;
  return {};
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
  return {};
}

// A value that is not a number counts as 0.
util::Status Store::countFound(int64_t found) {
  const std::string first = std::to_string(found);
  auto done = db.exec(
      "INSERT INTO settings (key, value) VALUES ('lookup_total', ?)"
      " ON CONFLICT(key) DO UPDATE SET value = CAST(value AS INTEGER) + ?",
      first, found);
  if (!done) return done.error();
  return {};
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
  return {};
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
