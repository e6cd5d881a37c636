// Import runs: each import's row, written in the import's own transaction with its counts, the reads of
// the record, and the undo.
//
// A run keeps no copy of what it replaced: its rows of the price history are that copy. They are the
// history's rows from first_change to last_change, all of them, since an import holds the store's lock
// and its transaction while it writes.
#include <algorithm>
#include <cmath>
#include <string>

#include "catalog/change_kind.h"
#include "catalog/store.h"
#include "catalog/unix_millis.h"

namespace catalog {

const util::Error ErrRunUndone = util::Error::sentinel("import run undone already");
const util::Error ErrRunExpired = util::Error::sentinel("import run no longer kept in full");

namespace {

// A product's change over a run: its values before the run's first write of it and after its last, and
// where asked, its values now.
struct RunChange {
  std::string barcode;
  std::optional<ProductValues> before;  // none: the run created it
  std::optional<ProductValues> after;   // none: the run deleted it
  std::optional<ProductValues> now;     // none: no such product now, or not asked
};

struct RunRows {
  int64_t rows = 0;    // history rows read, a product written twice counted twice
  int64_t lastID = 0;  // the last of them
};

// Reads into to the values after column present, or none when it says there are none; to's strings are
// reused.
void readValues(std::optional<ProductValues>& to, const sqlite::Query& q, int present) {
  if (q.integer(present) == 0) {
    to.reset();
    return;
  }
  if (!to) to.emplace();
  to->Name.assign(q.text(present + 1));
  to->Price = q.real(present + 2);
  to->Unit.assign(q.text(present + 3));
}

const util::Error errRowsOutOfOrder = util::Error::sentinel("import run's history out of barcode order");

// One pass of forEachRunChange over the rows sql reads, which must bring a product's rows together.
template <class Each>
util::Result<RunRows> foldRunChanges(sqlite::Database& db, const std::string& sql, int64_t run, int64_t first,
                                     int64_t last, bool withNow, Each& each) {
  RunRows read;
  RunChange change;
  bool pending = false;
  auto q = db.query(sql, first, last, run);
  if (!q) return q.error();
  while (q->next()) {
    ++read.rows;
    read.lastID = std::max(read.lastID, q->integer(0));
    const std::string_view barcode = q->text(1);
    if (pending && barcode == change.barcode) {
      readValues(change.after, *q, 6);
      continue;
    }
    if (pending) {
      if (barcode < change.barcode) return errRowsOutOfOrder;
      each(static_cast<const RunChange&>(change));
    }
    pending = true;
    change.barcode.assign(barcode);
    readValues(change.before, *q, 2);
    readValues(change.after, *q, 6);
    if (withNow) readValues(change.now, *q, 10);
  }
  if (!q->status()) return q->status().error();
  if (pending) each(static_cast<const RunChange&>(change));
  return read;
}

// Calls each(change) for every product the run changed, in barcode order, with its values now when
// withNow; start() first, and again to begin anew. An import writes its products in barcode order
// (Store::importRows), so a product's rows in a run mostly come together in id order and are folded as
// they come, with nothing held but the product at hand. A product the import wrote on its own (renamed:
// Store::writeProductRows) comes after the others of its statement: then the rows are read again,
// sorted by barcode, at the cost of the sort.
template <class Start, class Each>
util::Result<RunRows> forEachRunChange(sqlite::Database& db, int64_t run, int64_t first, int64_t last, bool withNow,
                                       Start&& start, Each&& each) {
  static constexpr const char* columns =
      "SELECT c.id, c.barcode, c.old_price IS NOT NULL, c.old_name, c.old_price, c.old_unit,"
      " c.new_price IS NOT NULL, c.new_name, c.new_price, c.new_unit";
  auto sql = [](bool now, const char* order) {
    return std::string(columns) + (now ? ", p.barcode IS NOT NULL, p.name, p.price, p.unit" : "") +
           " FROM product_changes c" + (now ? " LEFT JOIN products p ON p.barcode = c.barcode" : "") +
           " WHERE c.id BETWEEN ?1 AND ?2 AND c.run_id = ?3 ORDER BY " + order;
  };
  static const std::string byID[] = {sql(false, "c.id"), sql(true, "c.id")};
  static const std::string byBarcode[] = {sql(false, "c.barcode, c.id"), sql(true, "c.barcode, c.id")};
  start();
  auto read = foldRunChanges(db, byID[withNow], run, first, last, withNow, each);
  if (read || !read.error().is(errRowsOutOfOrder)) return read;
  start();
  return foldRunChanges(db, byBarcode[withNow], run, first, last, withNow, each);
}

// Counts a product the run wrote as the dry run counts it. Unchanged products leave no row in the
// history, so the caller counts those.
void countChange(ImportChanges& counts, const RunChange& change) {
  if (!change.after) return;
  counts.count(classifyChange(change.before ? &*change.before : nullptr, *change.after));
}

// The run's largest price changes, largest first and equal ones by barcode, as ImportChanges lists them:
// the maxListedPriceChanges largest so far held as they come, in a heap whose top is the least of them,
// and the others counted.
class LargestPriceChanges {
public:
  void offer(const RunChange& change) {
    if (!change.before || !change.after || change.before->Price == change.after->Price) return;
    ++total_;
    const double by = std::abs(change.after->Price - change.before->Price);
    if (held_.size() == maxListedPriceChanges) {
      if (!ranksBefore(by, change.barcode, held_.front())) return;
      std::pop_heap(held_.begin(), held_.end(), ranksBeforeOther);
      held_.pop_back();
    }
    held_.push_back({change.barcode, change.after->Name, change.before->Price, change.after->Price});
    std::push_heap(held_.begin(), held_.end(), ranksBeforeOther);
  }
  void clear() {
    held_.clear();
    total_ = 0;
  }
  void listInto(ImportChanges& listed) {
    std::sort_heap(held_.begin(), held_.end(), ranksBeforeOther);
    listed.MorePriceChanges = total_ - static_cast<int64_t>(held_.size());
    listed.PriceChanges = std::move(held_);
  }

private:
  static bool ranksBefore(double by, std::string_view barcode, const PriceChange& other) {
    const double otherBy = std::abs(other.NewPrice - other.OldPrice);
    if (by != otherBy) return by > otherBy;
    return barcode < other.Barcode;
  }
  static bool ranksBeforeOther(const PriceChange& a, const PriceChange& b) {
    return ranksBefore(std::abs(a.NewPrice - a.OldPrice), a.Barcode, b);
  }

  std::vector<PriceChange> held_;
  int64_t total_ = 0;
};

// Deletes the products, productsPerDelete at a time and the rest one by one.
util::Status deleteProducts(sqlite::Database& db, const std::vector<std::string>& barcodes) {
  constexpr size_t productsPerDelete = 64;
  static const std::string many = [] {
    std::string sql = "DELETE FROM products WHERE barcode IN (?";
    for (size_t k = 1; k < productsPerDelete; ++k) sql += ", ?";
    return sql + ")";
  }();
  for (size_t first = 0; first < barcodes.size();) {
    const size_t n = barcodes.size() - first >= productsPerDelete ? productsPerDelete : 1;
    const std::string_view sql = n == 1 ? std::string_view("DELETE FROM products WHERE barcode = ?") : many;
    auto done = db.execBound(sql, [&](sqlite::Bindings& bind) {
      for (size_t i = first; i < first + n; ++i) bind.add(barcodes[i]);
    });
    if (!done) return done.error();
    first += n;
  }
  return {};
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
  ImportChanges counts;
  int64_t changed = 0;
  auto start = [&] {
    counts = {};
    changed = 0;
  };
  auto read = forEachRunChange(db, run, changesBefore + 1, INT64_MAX, false, start, [&](const RunChange& change) {
    ++changed;
    countChange(counts, change);
  });
  if (!read) return read.error();
  counts.Unchanged += distinctProducts - changed;
  const int64_t first = read->rows > 0 ? changesBefore + 1 : 0;
  auto done = db.exec(
      "UPDATE import_runs SET created = ?, price_up = ?, price_down = ?, name_or_unit = ?, unchanged = ?,"
      " first_change = NULLIF(?, 0), last_change = NULLIF(?, 0) WHERE id = ?",
      counts.Created, counts.PriceUp, counts.PriceDown, counts.NameOrUnit, counts.Unchanged, first, read->lastID, run);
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
  LargestPriceChanges largest;
  auto read = forEachRunChange(db, id, row->firstChange, row->lastChange, false, [&] { largest.clear(); },
                               [&](const RunChange& change) { largest.offer(change); });
  if (!read) return read.error();
  largest.listInto(row->run.Changes);
  return row->run;
}

util::Result<UndoneRun> Store::UndoImportRun(int64_t id, StartedBy startedBy) {
  std::lock_guard writes(productWrites);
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
      // Products that still hold what the run wrote are given back what it replaced, written the way an
      // import writes; the others are left as they are and named.
      PackedProducts restored;
      std::vector<std::string> removed;
      auto start = [&] {
        restored.clear();
        removed.clear();
        undone = {};
      };
      auto sort = [&](const RunChange& change) {
        if (change.now != change.after) {
          if (undone.Kept.size() < maxListedKept) {
            undone.Kept.push_back({change.barcode, change.now ? change.now->Name : "", !change.now});
          } else {
            ++undone.MoreKept;
          }
        } else if (change.before) {
          restored.add(change.barcode, change.before->Name, change.before->Price, change.before->Unit);
        } else {
          removed.push_back(change.barcode);
        }
      };
      auto read = forEachRunChange(db, id, row->firstChange, row->lastChange, true, start, sort);
      if (!read) return read.error();
      if (read->rows != row->lastChange - row->firstChange + 1) return ErrRunExpired;
      if (auto set = setChangeSource({SourceKind::Undo, "", startedBy}, id, at); !set) return set;
      if (auto rewritten = writeProductRows(importRows(restored), util::formatTime(at)); !rewritten) return rewritten;
      if (auto deleted = deleteProducts(db, removed); !deleted) return deleted;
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
