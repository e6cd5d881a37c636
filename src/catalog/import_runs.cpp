// Import runs: each import's row, written in the import's own transaction with its counts, the reads of
// the record, and the undo.
//
// A run keeps no copy of what it replaced: its rows of the price history are that copy. They are the
// history's rows from first_change to last_change, all of them, since an import holds the store's lock
// and its transaction while it writes.
#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "catalog/change_kind.h"
#include "catalog/store.h"
#include "catalog/unix_millis.h"

namespace catalog {

const util::Error ErrRunUndone = util::Error::sentinel("import run undone already");
const util::Error ErrRunExpired = util::Error::sentinel("import run no longer kept in full");

namespace {

// A product's change over a run: its values before the run's first write of it and after its last.
struct RunChange {
  std::string barcode;
  std::optional<ProductValues> before;  // none: the run created it
  std::optional<ProductValues> after;
};

struct RunChanges {
  std::vector<RunChange> products;  // in the order of each one's first change
  int64_t rows = 0;                 // history rows read, a product written twice counted twice
};

util::Result<RunChanges> readRunChanges(sqlite::Database& db, int64_t run, int64_t first, int64_t last) {
  RunChanges changes;
  std::unordered_map<std::string, size_t> seen;
  auto q = db.query(
      "SELECT barcode, old_price IS NOT NULL, old_name, old_price, old_unit, new_price IS NOT NULL, new_name,"
      " new_price, new_unit FROM product_changes WHERE id BETWEEN ? AND ? AND run_id = ? ORDER BY id",
      first, last, run);
  if (!q) return q.error();
  while (q->next()) {
    ++changes.rows;
    std::optional<ProductValues> after;
    if (q->integer(5) != 0) after = ProductValues{std::string(q->text(6)), q->real(7), std::string(q->text(8))};
    auto [at, added] = seen.try_emplace(std::string(q->text(0)), changes.products.size());
    if (!added) {
      changes.products[at->second].after = std::move(after);
      continue;
    }
    std::optional<ProductValues> before;
    if (q->integer(1) != 0) before = ProductValues{std::string(q->text(2)), q->real(3), std::string(q->text(4))};
    changes.products.push_back({at->first, std::move(before), std::move(after)});
  }
  if (!q->status()) return q->status().error();
  return changes;
}

Product asProduct(const std::string& barcode, const ProductValues& values) {
  return Product{barcode, values.Name, values.Price, values.Unit, {}};
}

// Counts a product the run wrote as the dry run counts it. Unchanged products leave no row in the
// history, so the caller counts those.
void countChange(ImportChanges& counts, const RunChange& change) {
  if (!change.after) return;
  const Product after = asProduct(change.barcode, *change.after);
  std::optional<Product> before;
  if (change.before) before = asProduct(change.barcode, *change.before);
  counts.count(classifyChange(before ? &*before : nullptr, after));
}

// The run's price changes, largest first (equal ones by barcode), at most maxListedPriceChanges.
void listPriceChanges(ImportChanges& listed, const std::vector<RunChange>& changes) {
  std::vector<PriceChange> all;
  for (const RunChange& change : changes) {
    if (!change.before || !change.after || change.before->Price == change.after->Price) continue;
    all.push_back({change.barcode, change.after->Name, change.before->Price, change.after->Price});
  }
  const size_t kept = std::min(all.size(), maxListedPriceChanges);
  std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(kept), all.end(),
                    [](const PriceChange& a, const PriceChange& b) {
                      const double da = std::abs(a.NewPrice - a.OldPrice);
                      const double db = std::abs(b.NewPrice - b.OldPrice);
                      if (da != db) return da > db;
                      return a.Barcode < b.Barcode;
                    });
  listed.MorePriceChanges = static_cast<int64_t>(all.size() - kept);
  all.resize(kept);
  listed.PriceChanges = std::move(all);
}

constexpr const char* runColumns =
    "SELECT r.id, r.started_at, r.source, r.source_name, r.started_by, r.products, r.created, r.price_up,"
    " r.price_down, r.name_or_unit, r.unchanged, COALESCE(r.undone_at, 0), COALESCE(r.first_change, 0),"
    " COALESCE(r.last_change, 0),"
    " r.undone_at IS NULL AND EXISTS (SELECT 1 FROM product_changes c WHERE c.id = r.first_change AND c.run_id = r.id)"
    " FROM import_runs r";

struct RunRow {
  catalog::ImportRun run;
  int64_t firstChange = 0;
  int64_t lastChange = 0;
};

RunRow readRun(const sqlite::Query& q) {
  RunRow row;
  catalog::ImportRun& run = row.run;
  run.ID = q.integer(0);
  run.At = fromUnixMillis(q.integer(1));
  run.Source = q.text(2);
  run.SourceName = q.text(3);
  run.StartedBy = q.text(4);
  run.Changes.Products = q.integer(5);
  run.Changes.Created = q.integer(6);
  run.Changes.PriceUp = q.integer(7);
  run.Changes.PriceDown = q.integer(8);
  run.Changes.NameOrUnit = q.integer(9);
  run.Changes.Unchanged = q.integer(10);
  if (q.integer(11) != 0) run.UndoneAt = fromUnixMillis(q.integer(11));
  row.firstChange = q.integer(12);
  row.lastChange = q.integer(13);
  run.Undoable = q.integer(14) != 0;
  return row;
}

std::optional<RunRow> findRun(sqlite::Database& db, int64_t id, util::Status& failed) {
  static const std::string sql = std::string(runColumns) + " WHERE r.id = ?";
  auto q = db.query(sql, id);
  if (!q) {
    failed = q.error();
    return std::nullopt;
  }
  if (!q->next()) {
    failed = q->status() ? util::Status(ErrNotFound) : q->status();
    return std::nullopt;
  }
  return readRun(*q);
}

}  // namespace

util::Result<int64_t> Store::beginRun(const ChangeSource& source, int64_t products, util::Time at) {
  const std::string_view kind = sourceKindName(source.kind);
  const std::string_view by = startedByName(source.startedBy);
  auto done = db.exec(
      "INSERT INTO import_runs (started_at, source, source_name, started_by, products) VALUES (?, ?, ?, ?, ?)",
      unixMillis(at), kind, source.name, by, products);
  if (!done) return done.error();
  auto q = db.query("SELECT last_insert_rowid()");
  if (!q) return q.error();
  if (!q->next()) return q->status() ? util::Error("no rowid of the import run") : q->status().error();
  return q->integer(0);
}

util::Status Store::finishRun(int64_t run, int64_t changesBefore, int64_t distinctProducts) {
  auto changes = readRunChanges(db, run, changesBefore + 1, INT64_MAX);
  if (!changes) return changes.error();
  ImportChanges counts;
  for (const RunChange& change : changes->products) countChange(counts, change);
  counts.Unchanged += distinctProducts - static_cast<int64_t>(changes->products.size());
  int64_t first = 0, last = 0;
  if (changes->rows > 0) {
    auto lastID = lastChangeID();
    if (!lastID) return lastID.error();
    first = changesBefore + 1;
    last = *lastID;
  }
  auto done = db.exec(
      "UPDATE import_runs SET created = ?, price_up = ?, price_down = ?, name_or_unit = ?, unchanged = ?,"
      " first_change = NULLIF(?, 0), last_change = NULLIF(?, 0) WHERE id = ?",
      counts.Created, counts.PriceUp, counts.PriceDown, counts.NameOrUnit, counts.Unchanged, first, last, run);
  if (!done) return done.error();
  return {};
}

std::vector<catalog::ImportRun> Store::ImportRuns() {
  std::lock_guard lock(mu);
  std::vector<catalog::ImportRun> runs;
  static const std::string sql = std::string(runColumns) + " ORDER BY r.id DESC";
  auto q = db.query(sql);
  if (!q) return runs;
  while (q->next()) runs.push_back(readRun(*q).run);
  return runs;
}

util::Result<catalog::ImportRun> Store::ImportRun(int64_t id) {
  std::lock_guard lock(mu);
  util::Status failed;
  std::optional<RunRow> row = findRun(db, id, failed);
  if (!row) return failed.error();
  if (row->firstChange == 0) return row->run;
  auto changes = readRunChanges(db, id, row->firstChange, row->lastChange);
  if (!changes) return changes.error();
  listPriceChanges(row->run.Changes, changes->products);
  return row->run;
}

util::Result<UndoneRun> Store::UndoImportRun(int64_t id, StartedBy startedBy) {
  std::lock_guard lock(mu);
  productsChanged();
  UndoneRun undone;
  auto written = inTx([&]() -> util::Status {
    util::Status failed;
    std::optional<RunRow> row = findRun(db, id, failed);
    if (!row) return failed;
    if (!row->run.UndoneAt.isZero()) return ErrRunUndone;
    const util::Time at = now();
    if (row->firstChange != 0) {
      auto changes = readRunChanges(db, id, row->firstChange, row->lastChange);
      if (!changes) return changes.error();
      if (changes->rows != row->lastChange - row->firstChange + 1) return ErrRunExpired;
      // The products as they are now, read at once; those that still hold what the run wrote are given
      // back what it replaced, written the way an import writes.
      std::unordered_map<std::string, ProductValues> current;
      {
        auto q = db.query(
            "SELECT barcode, name, price, unit FROM products WHERE barcode IN"
            " (SELECT barcode FROM product_changes WHERE id BETWEEN ? AND ? AND run_id = ?)",
            row->firstChange, row->lastChange, id);
        if (!q) return q.error();
        while (q->next()) {
          current.emplace(q->text(0), ProductValues{std::string(q->text(1)), q->real(2), std::string(q->text(3))});
        }
        if (!q->status()) return q->status();
      }
      PackedProducts restored;
      std::vector<const std::string*> removed;
      for (const RunChange& change : changes->products) {
        auto found = current.find(change.barcode);
        const std::optional<ProductValues> held =
            found == current.end() ? std::nullopt : std::optional<ProductValues>(found->second);
        if (held != change.after) {
          if (undone.Kept.size() < maxListedKept) {
            undone.Kept.push_back({change.barcode, held ? held->Name : "", !held});
          } else {
            ++undone.MoreKept;
          }
        } else if (change.before) {
          restored.add(change.barcode, change.before->Name, change.before->Price, change.before->Unit);
        } else {
          removed.push_back(&change.barcode);
        }
      }
      if (auto set = setChangeSource({SourceKind::Undo, "", startedBy}, id, at); !set) return set;
      if (auto rewritten = writeProductRows(importRows(restored), util::formatTime(at)); !rewritten) return rewritten;
      for (const std::string* barcode : removed) {
        if (auto done = db.exec("DELETE FROM products WHERE barcode = ?", *barcode); !done) return done.error();
      }
      undone.Restored = static_cast<int64_t>(restored.size());
      undone.Removed = static_cast<int64_t>(removed.size());
      if (auto cleared = clearChangeSource(); !cleared) return cleared;
    }
    auto marked = db.exec("UPDATE import_runs SET undone_at = ? WHERE id = ?", unixMillis(at), id);
    if (!marked) return marked.error();
    return {};
  });
  if (!written) return written.error();
  return undone;
}

}  // namespace catalog
