#pragma once
// The catalogue store: the one handle on the SQLite database and every query on it. Every public operation
// holds `mu` for its whole duration; the internal helpers run under the caller's lock.
//
// Locks, in the order they may be taken:
//  1. the lookups' group commit (group_commit.h): guards only the batch being formed; never held while
//     anything else is, so a lookup waits for its batch without holding any lock;
//  2. Store::productWrites: one thread at a time writes products, and may hold it across operations
//     (HoldProductWrites); lookups never take it;
//  3. Store::mu: one batch of lookups, or one other operation, at a time on the connection;
//  4. the checkpointer's own lock (checkpointer.h): taken by the commit hook under Store::mu. Its thread
//     takes Store::mu only while it holds no lock of its own.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/change_source.h"
#include "catalog/checkpointer.h"
#include "catalog/group_commit.h"
#include "catalog/import_changes.h"
#include "catalog/import_profile.h"
#include "catalog/import_runs.h"
#include "catalog/lookup.h"
#include "catalog/packed_products.h"
#include "catalog/product.h"
#include "catalog/product_changes.h"
#include "catalog/product_index.h"
#include "catalog/reader_settings.h"
#include "catalog/scale_label.h"
#include "catalog/sqlite.h"
#include "catalog/terminal.h"
#include "util/error.h"
#include "util/result.h"
#include "util/secrets.h"
#include "util/time.h"

namespace catalog {

// The single "no such row" error, for every kind of row; test it with Error::is.
extern const util::Error ErrNotFound;
// A backup copy refused by Restore: it fails SQLite's integrity check, or lacks the catalogue's tables.
extern const util::Error ErrCopyDamaged;
extern const util::Error ErrNotACatalogue;

inline constexpr int64_t historyRetention = 90 * 24 * 60 * 60;  // seconds: 90 days
inline constexpr int maxMissedEntries = 500;
inline constexpr int defaultHistoryLimit = 1000;
inline constexpr int maxTerminals = 500;

// A page of ListPage and the number of products matching the search over all pages.
struct ProductList {
  std::vector<Product> Products;
  int64_t Total = 0;
};

class Store {
public:
  using Clock = std::function<util::Time()>;

  // How long a write waits for another program's write lock (a database tool left open) before it fails.
  static constexpr std::chrono::milliseconds defaultBusyTimeout{5000};

  // Opens or creates the database at path (a path ending in ".json" means "tessalvine.db" beside it).
  // clock gives "now" to lookups and pruning; tests inject their own, and a wait of their own for
  // another program's lock (none, where the lock they hold must decide at once).
  static util::Result<std::unique_ptr<Store>> Open(const std::filesystem::path& path, Clock clock = util::now,
                                                   std::chrono::milliseconds busyTimeout = defaultBusyTimeout);

  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store();

  util::Status Close();

  // Settings: a missing row or a failed read is nullopt.
  std::optional<std::string> Setting(std::string_view key);
  util::Status PutSetting(std::string_view key, std::string_view value);
  // Empty when absent or unreadable.
  std::string AdminPassword();
  util::Status SetAdminPassword(std::string_view value);

  // Writes a consistent copy of the whole database to path, replacing any file there. Not locked: the
  // copy reads a snapshot through a connection of its own while the store goes on writing. A stop ends
  // a copy under way within milliseconds, as an error, with nothing written.
  util::Status Backup(const std::filesystem::path& path, std::stop_token stop = {});
  // Puts the backup copy at copy in place of the whole database while lookups go on. The copy is
  // checked first (ErrCopyDamaged, ErrNotACatalogue: nothing touched), then the current database is
  // written to safetyCopy (Backup), then the copy replaces it in one transaction under mu, so a reader
  // sees the old catalogue or the restored one, never part of each; requests wait while it runs.
  util::Status Restore(const std::filesystem::path& copy, const std::filesystem::path& safetyCopy);

  // Products whose barcode or name contains query (trimmed; % and _ match only themselves), ordered by
  // name without ASCII case, then barcode. A negative limit means no limit.
  // ignoringAccents: letters match without case or accents ("acucar" finds "Açúcar", latin_fold.h).
  ProductList ListPage(std::string_view query, int64_t limit, int64_t offset, bool ignoringAccents = false);
  // Creates or overwrites a product and drops its barcode from the missed lookups. Every write of
  // products records what it changed in the price history, under its source, in its own transaction.
  util::Result<Product> Upsert(Product product, const ChangeSource& source = {});
  util::Status Delete(std::string_view barcode, const ChangeSource& source = {});
  // All products or none, with one update time, recorded as an import run. Callers read and check their
  // source before: the store is locked only for the write.
  util::Status Import(const PackedProducts& products,
                      const ChangeSource& source = {SourceKind::Bulk, "", StartedBy::API});
  // While the returned lock is held no other thread writes products (lookups go on, and so do the
  // holder's own writes): a caller that checked the catalogue then writes it as it checked it.
  [[nodiscard]] std::unique_lock<std::recursive_mutex> HoldProductWrites();

  // The price lookup: a found product is recorded in the history and counted before it is returned (a
  // failed recording is an error); a miss is recorded as such and gives ErrNotFound. Lookups that run
  // at the same time are recorded in one transaction, each as if alone, in the order they came.
  // A barcode that names no product is read as a scale's label when the owner chose a layout
  // (scale_label.h): its item's product then answers with the package's price, and sale tells the rest.
  util::Result<Product> Lookup(std::string_view barcode, std::optional<ScaleSale>* sale = nullptr);

  // Most recently missed first; limit <= 0 means maxMissedEntries.
  std::vector<MissedLookup> MissedLookups(int limit);
  int64_t MissedCount();
  util::Status DismissMissed(std::string_view barcode);
  // Most looked-up barcodes since the given time: most lookups first, then most recent, then barcode.
  std::vector<TopProduct> TopProducts(util::Time since, int limit);
  // Latest lookups first; limit <= 0 means defaultHistoryLimit.
  std::vector<catalog::Lookup> History(int limit);
  int64_t Count();
  int64_t LookupTotal();

  // Removes the row removeID (when not empty), then inserts or updates terminal with terminal.LastSeen as
  // the request time; a new terminal beyond maxTerminals is silently not recorded.
  util::Status RecordTerminal(std::string_view removeID, const Terminal& terminal);
  // Ordered by name, then id.
  util::Result<std::vector<Terminal>> Terminals();
  // True when a row was removed.
  util::Result<bool> DeleteTerminal(std::string_view id);

  catalog::ReaderSettings ReaderSettings();
  // All five settings or none.
  util::Status SaveReaderSettings(const catalog::ReaderSettings& settings);

  // Saved imports ordered by name without ASCII case, database passwords left out; undecodable rows are
  // skipped, and a failed read is an empty list.
  std::vector<catalog::ImportProfile> ImportProfiles();
  // The profile with its database password in clear; nullopt when no row with that id decodes.
  std::optional<catalog::ImportProfile> ImportProfile(std::string_view id);
  // Creates the profile and writes its products, with LastRun now and LastImported their number, in one
  // transaction.
  util::Status SaveImportProfile(const PackedProducts& products, catalog::ImportProfile profile,
                                 StartedBy startedBy = StartedBy::Panel);
  // The same for a stored profile, read again under the lock; ErrNotFound, with nothing written, once it
  // is gone.
  // Run by the scheduler, the run's source is a scheduled import.
  util::Status RunImportProfile(std::string_view id, const PackedProducts& products,
                                StartedBy startedBy = StartedBy::Panel);
  util::Status DeleteImportProfile(std::string_view id);
  // Gives a saved file import a new version of its file: source, path and the file's own name, replaced
  // now. ErrNotFound once the profile is gone.
  util::Status ReplaceImportProfileFile(std::string_view id, std::string_view source, std::string_view path,
                                        std::string_view fileName);

  // What importing products would change, read in one read transaction; nothing is written.
  util::Result<ImportChanges> PreviewImport(const PackedProducts& products);

  // The price history (product_changes.h): a product's changes, newest first; and the products whose
  // price changed since a time, by any source or by one, the latest change first. limit <= 0 or above
  // maxListedChanges means maxListedChanges.
  std::vector<ProductChange> ProductHistory(std::string_view barcode, int limit);
  std::vector<RepricedProduct> RepricedSince(util::Time since, std::optional<SourceKind> source, int limit);

  // Import runs (import_runs.h), newest first, without their price changes.
  std::vector<catalog::ImportRun> ImportRuns();
  // One run with its largest price changes; ErrNotFound when it is not kept.
  util::Result<catalog::ImportRun> ImportRun(int64_t id);
  // Gives back, in one transaction, what the run replaced: each product it changed its values before,
  // each product it created removed; a product whose values are no longer those the run wrote is left as
  // it is and listed. ErrNotFound, ErrRunUndone or ErrRunExpired, with nothing written.
  util::Result<UndoneRun> UndoImportRun(int64_t id, StartedBy startedBy);

  // The one keeper of the secrets stored in this database ("secret.key" beside it).
  util::SecretBox& Secrets() { return *secrets; }

private:
  Store(sqlite::Database database, Clock clock);

  util::Time now() const;
  // Creates the tables and indexes a database may lack (an older file, a restored copy).
  static util::Status createSchema(sqlite::Database& database);
  std::optional<std::string> setting(std::string_view key);
  util::Status setSetting(std::string_view key, std::string_view value);
  util::Status inTx(const std::function<util::Status()>& fn);
  // Deletes history and missed lookups older than historyRetention before now.
  util::Status pruneHistory(util::Time now);
  // A single product's write, leaving the product list to the caller.
  util::Status writeProduct(const Product& product, std::string_view updatedAt);
  // An import's products and their order by barcode, so that its write visits each page of the table
  // once, in order, and the small page cache holds what it needs; the sort is stable, so the last of a
  // repeated barcode still wins. Made before taking the lock.
  struct ImportRows {
    const PackedProducts& products;
    std::vector<uint32_t> order;
  };
  static ImportRows importRows(const PackedProducts& products);
  static int64_t distinctBarcodes(const ImportRows& rows);
  // The products of rows written in their order, under the transaction of the caller: an import's
  // write, and an undo's.
  util::Status writeProductRows(const ImportRows& rows, const std::string& updatedAt);
  // Writes an import in one transaction, together with what alongside writes.
  util::Status writeImport(const ImportRows& rows, const std::string& updatedAt,
                           const std::function<util::Status()>& alongside, const ChangeSource& source);
  // The price history's recording (product_changes.cpp): triggers of this connection write a row for
  // each change of a product, with the source set for the transaction under way. Installed at open,
  // after the migration of older files (which changes nothing).
  util::Status recordProductChanges();
  // Inside the write's transaction: what its changes are recorded under, and at what time; cleared at its
  // end, so that a write which sets none is not recorded under the one before.
  util::Status setChangeSource(const ChangeSource& source, std::optional<int64_t> run, util::Time at);
  util::Status clearChangeSource();
  // Deletes changes older than changeRetention and the oldest beyond maxChangeRows, and runs older than
  // importRunRetention or beyond maxImportRuns.
  util::Status pruneChanges(util::Time now);
  // The highest id of the price history, for a run to know its own rows.
  util::Result<int64_t> lastChangeID();
  // A run's row and its counts, written inside the import's transaction after its products (import_runs.cpp).
  util::Result<int64_t> beginRun(const ChangeSource& source, int64_t products, util::Time at);
  util::Status finishRun(int64_t run, int64_t changesBefore, int64_t distinctProducts);
  // ListPage inside its read transaction.
  ProductList listPage(std::string_view search, int64_t limit, int64_t offset, bool ignoringAccents);
  // The in-memory product list (product_index.h) for ListPage, built when first needed. Every writer of
  // products calls productsChanged before it writes, and the next page builds the list again; Upsert and
  // Delete note their barcode instead, and the next page puts that product back in its place. A commit
  // by another connection also has the list built again.
  bool refreshProductIndex();
  void productsChanged();
  void noteProductWrite(const std::string& barcode);
  bool applyProductWrites();
  // Reads the table into the list, in rowid order or in list order.
  bool loadProductIndex(bool inListOrder);
  // A lookup waiting for its batch to be written, and its answer.
  struct PendingLookup {
    std::string_view barcode;
    util::Result<Product> result = util::Error("lookup not recorded");
    std::optional<ScaleSale> sale = std::nullopt;  // set when the barcode was read as a scale's label
  };
  // Writes a batch of lookups (group_commit.h): in one transaction when it has more than one and none of
  // them fails before the commit; otherwise each in a transaction of its own, so that one lookup's
  // failure is never another's.
  void recordLookups(std::span<PendingLookup* const> batch);
  void recordAlone(PendingLookup& lookup);
  // False, with nothing written, when a lookup's read or record failed. A failed commit fails every
  // lookup in it.
  bool recordTogether(std::span<PendingLookup* const> batch);
  // The answer of a lookup that could not be recorded because of error.
  void answerUnrecorded(PendingLookup& lookup, const util::Error& error);
  // The product a lookup names: by its barcode, or else by a scale label's item code.
  util::Status findLookedUp(PendingLookup& lookup, std::optional<Product>& product);
  util::Status findScaleItem(PendingLookup& lookup, std::optional<Product>& product);
  util::Status findProduct(std::string_view barcode, std::optional<Product>& product);
  util::Status recordFound(const Product& product, util::Time viewed);
  // Raises "lookup_total" by the number of lookups found.
  util::Status countFound(int64_t found);
  util::Status recordMissed(std::string_view barcode, util::Time seen);
  // Profiles: the row writer (usable inside a transaction; the password goes in sealed), the reader and
  // the rows' decoder (rows that do not decode are skipped).
  util::Status saveProfile(const catalog::ImportProfile& profile, bool passwordAsStored = false);
  // The stored profile with its password opened (empty when it does not open); sealed: as stored.
  std::optional<catalog::ImportProfile> profileLocked(std::string_view id, bool sealed = false);
  static std::vector<catalog::ImportProfile> scanProfiles(sqlite::Query& rows, size_t limit = SIZE_MAX);
  // Whether a profile or a setting holds a sealed value: then a missing key must not be replaced.
  bool holdsSealedValues();
  util::Status writeRun(catalog::ImportProfile& profile, const ImportRows& rows, const ChangeSource& source,
                        bool passwordAsStored = false);
  // The one-time import of the older JSON files into a fresh database.
  util::Status migrateLegacy(const std::filesystem::path& folder);

  std::recursive_mutex productWrites;
  std::mutex mu;
  std::filesystem::path file;  // the database file, for connections of its own (backups)
  sqlite::Database db;
  std::unique_ptr<Checkpointer> checkpointer;
  ProductIndex productIndex;
  std::optional<int64_t> productIndexVersion;  // the data_version it was built at; none when stale
  struct NotedWrite {
    std::optional<int64_t> rowid;  // the product's rowid before the write, if it had one
    std::string barcode;
  };
  std::vector<NotedWrite> productIndexWrites;
  std::unique_ptr<util::SecretBox> secrets;
  Clock clock;
  GroupCommit<PendingLookup> lookups{[this](std::span<PendingLookup* const> batch) { recordLookups(batch); }};
};

}  // namespace catalog
