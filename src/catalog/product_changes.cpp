// The price history: its recording, its pruning and its reads.
//
// Triggers record it, not a row written beside each write: every path that writes products (an edit, an
// import, an undo, and any added later) is recorded in its own transaction without knowing it, and an
// import's changes are recorded by SQLite as it writes them, with no read of its own. The triggers and
// the source they record belong to this connection only (TEMP): a program that opens the database on its
// own, a database tool, records nothing under a source that is not its own.
#include <algorithm>

#include "catalog/store.h"
#include "catalog/unix_millis.h"

namespace catalog {

namespace {

// One row of change_source: what the write under way is recorded under, and when; a write that set
// none is recorded under "" at the wall clock's time.
constexpr const char* recordingScript = R"sql(
CREATE TEMP TABLE IF NOT EXISTS change_source (kind TEXT NOT NULL, name TEXT NOT NULL, run INTEGER, at INTEGER);
DELETE FROM temp.change_source;
INSERT INTO temp.change_source VALUES ('', '', NULL, NULL);
CREATE TEMP VIEW IF NOT EXISTS change_context AS
  SELECT kind, name, run, COALESCE(at, CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)) AS at
  FROM change_source;
CREATE TEMP TRIGGER IF NOT EXISTS product_created AFTER INSERT ON main.products BEGIN
  INSERT INTO product_changes (changed_at, barcode, new_name, new_price, new_unit, source, source_name, run_id)
  SELECT at, NEW.barcode, NEW.name, NEW.price, NEW.unit, kind, name, run FROM change_context;
END;
CREATE TEMP TRIGGER IF NOT EXISTS product_changed AFTER UPDATE OF name, price, unit ON main.products
WHEN OLD.name IS NOT NEW.name OR OLD.price IS NOT NEW.price OR OLD.unit IS NOT NEW.unit BEGIN
  INSERT INTO product_changes (changed_at, barcode, old_name, old_price, old_unit, new_name, new_price, new_unit,
                               source, source_name, run_id)
  SELECT at, NEW.barcode, OLD.name, OLD.price, OLD.unit, NEW.name, NEW.price, NEW.unit, kind, name, run
  FROM change_context;
END;
CREATE TEMP TRIGGER IF NOT EXISTS product_deleted AFTER DELETE ON main.products BEGIN
  INSERT INTO product_changes (changed_at, barcode, old_name, old_price, old_unit, source, source_name, run_id)
  SELECT at, OLD.barcode, OLD.name, OLD.price, OLD.unit, kind, name, run FROM change_context;
END;
)sql";

int boundedLimit(int limit) { return limit <= 0 || limit > maxListedChanges ? maxListedChanges : limit; }

}  // namespace

util::Status Store::recordProductChanges() {
  std::lock_guard lock(mu);
  return db.execScript(recordingScript);
}

util::Status Store::setChangeSource(const ChangeSource& source, std::optional<int64_t> run, util::Time at) {
  const std::string_view kind = sourceKindName(source.kind);
  auto done = db.exec("UPDATE change_source SET kind = ?, name = ?, run = NULLIF(?, 0), at = ?", kind, source.name,
                      run.value_or(0), unixMillis(at));
  if (!done) return done.error();
  return {};
}

util::Status Store::clearChangeSource() {
  if (auto done = db.exec("UPDATE change_source SET kind = '', name = '', run = NULL, at = NULL"); !done) {
    return done.error();
  }
  return {};
}

util::Status Store::pruneChanges(util::Time now) {
  const int64_t changesCutoff = unixMillis(now.addSeconds(-changeRetention));
  const int64_t runsCutoff = unixMillis(now.addSeconds(-importRunRetention));
  // The history is written in time order (but for the clock stepping back), so ids order it by time: the
  // rows to go are those before the first one young enough, found from the oldest end in as many steps
  // as there are rows to delete; and the oldest beyond maxChangeRows are the ids more than that below
  // the last.
  if (auto done = db.exec(
          "DELETE FROM product_changes WHERE id < COALESCE((SELECT id FROM product_changes WHERE changed_at >= ?"
          " ORDER BY id LIMIT 1), (SELECT MAX(id) + 1 FROM product_changes))",
          changesCutoff);
      !done) {
    return done.error();
  }
  if (auto done = db.exec("DELETE FROM product_changes WHERE id <= (SELECT MAX(id) FROM product_changes) - ?",
                          maxChangeRows);
      !done) {
    return done.error();
  }
  if (auto done = db.exec("DELETE FROM import_runs WHERE started_at < ?", runsCutoff); !done) return done.error();
  if (auto done = db.exec("DELETE FROM import_runs WHERE id <= (SELECT MAX(id) FROM import_runs) - ?", maxImportRuns);
      !done) {
    return done.error();
  }
  return {};
}

util::Result<int64_t> Store::lastChangeID() {
  auto q = db.query("SELECT COALESCE(MAX(id), 0) FROM product_changes");
  if (!q) return q.error();
  if (!q->next()) return q->status() ? util::Error("no answer to MAX(id)") : q->status().error();
  return q->integer(0);
}

std::vector<ProductChange> Store::ProductHistory(std::string_view barcode, int limit) {
  std::lock_guard lock(mu);
  std::vector<ProductChange> changes;
  auto q = db.query(
      "SELECT id, changed_at, barcode, old_price IS NOT NULL, old_name, old_price, old_unit, new_price IS NOT NULL,"
      " new_name, new_price, new_unit, source, source_name, COALESCE(run_id, 0)"
      " FROM product_changes WHERE barcode = ? ORDER BY id DESC LIMIT ?",
      barcode, boundedLimit(limit));
  if (!q) return changes;
  while (q->next()) {
    ProductChange change{q->integer(0), fromUnixMillis(q->integer(1)), std::string(q->text(2)), {}, {}, {}, {}, 0};
    if (q->integer(3) != 0) change.Before = ProductValues{std::string(q->text(4)), q->real(5), std::string(q->text(6))};
    if (q->integer(7) != 0) change.After = ProductValues{std::string(q->text(8)), q->real(9), std::string(q->text(10))};
    change.Source = q->text(11);
    change.SourceName = q->text(12);
    change.RunID = q->integer(13);
    changes.push_back(std::move(change));
  }
  return changes;
}

// Per product, its first price change in the window gives the old price and its latest the rest; a
// product whose latest change deleted it, or whose price came back to where it was, is left out. The
// window is the rows after the newest one older than since, found from the newest end.
std::vector<RepricedProduct> Store::RepricedSince(util::Time since, std::optional<SourceKind> source, int limit) {
  std::lock_guard lock(mu);
  std::vector<RepricedProduct> repriced;
  const std::string_view kind = source ? sourceKindName(*source) : "";
  auto q = db.query(
      "WITH repriced AS ("
      "  SELECT MIN(id) AS first, MAX(id) AS last FROM product_changes"
      "  WHERE id > COALESCE((SELECT id FROM product_changes WHERE changed_at < ?1 ORDER BY id DESC LIMIT 1), 0)"
      "  AND (?2 = '' OR source = ?2) AND old_price IS NOT new_price GROUP BY barcode)"
      " SELECT l.barcode, l.new_name, f.old_price IS NOT NULL, f.old_price, l.new_price, l.new_unit, l.changed_at,"
      "  l.source, l.source_name"
      " FROM repriced JOIN product_changes f ON f.id = repriced.first JOIN product_changes l ON l.id = repriced.last"
      " WHERE l.new_price IS NOT NULL AND f.old_price IS NOT l.new_price ORDER BY l.id DESC LIMIT ?3",
      unixMillis(since), kind, boundedLimit(limit));
  if (!q) return repriced;
  while (q->next()) {
    RepricedProduct product{std::string(q->text(0)), std::string(q->text(1)), {}, q->real(4), std::string(q->text(5)),
                            fromUnixMillis(q->integer(6)), std::string(q->text(7)), std::string(q->text(8))};
    if (q->integer(2) != 0) product.OldPrice = q->real(3);
    repriced.push_back(std::move(product));
  }
  return repriced;
}

}  // namespace catalog
