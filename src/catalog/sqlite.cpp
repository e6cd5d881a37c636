/*
 * Runs SQL through one SQLite connection and turns its result codes into util errors. Database
 * compiles each SQL text once and keeps the statement; a Query borrows it, steps through the rows
 * and resets it at its end. Queries must therefore end before the connection closes, and two live
 * ones must not share the same SQL text.
 */
#include "catalog/sqlite.h"

#include <sqlite3.h>

namespace catalog::sqlite {
namespace detail {

int bindText(sqlite3_stmt* stmt, int index, std::string_view value) {
  // An empty view may have no buffer; SQLite would read a null pointer as NULL, not as "".
  const char* data = value.data() != nullptr ? value.data() : "";
  return sqlite3_bind_text64(stmt, index, data, value.size(), SQLITE_STATIC, SQLITE_UTF8);
}

int bindInt(sqlite3_stmt* stmt, int index, int64_t value) { return sqlite3_bind_int64(stmt, index, value); }

int bindReal(sqlite3_stmt* stmt, int index, double value) { return sqlite3_bind_double(stmt, index, value); }

}  // namespace detail

// A moved-from Query holds no statement and leaves the reset to its new owner.
Query::~Query() {
  if (stmt_ == nullptr) return;
  sqlite3_reset(stmt_);
  // Drops the pointers to the caller's texts, which may be gone by the next use.
  sqlite3_clear_bindings(stmt_);
}

bool Query::next() {
  // A failure is final: stepping again would run the statement from its start. Callers also stop
  // at the first false, since a step after the last row starts over too.
  if (!status_) return false;
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) status_ = util::Error(sqlite3_errmsg(db_));
  return false;
}

std::string_view Query::text(int column) const {
  // The text is fetched before its length, because the fetch may convert the value and change its
  // size. A NULL column reads as an empty view.
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (data == nullptr) return {};
  return {data, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))};
}

double Query::real(int column) const { return sqlite3_column_double(stmt_, column); }

int64_t Query::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

void Database::Finalize::operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }

util::Result<Database> Database::open(const std::string& path) {
  sqlite3* handle = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  // SQLite usually hands out a handle even when opening fails; it carries the message and still
  // has to be closed, in that order.
  if (rc != SQLITE_OK) {
    util::Error err(handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(rc));
    sqlite3_close(handle);
    return err;
  }
  sqlite3_extended_result_codes(handle, 1);
  return Database(handle);
}

Database::Database(Database&& other) noexcept
    : handle_(other.handle_), walHook_(std::move(other.walHook_)), statements_(std::move(other.statements_)) {
  other.handle_ = nullptr;
}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    static_cast<void>(close());
    handle_ = other.handle_;
    walHook_ = std::move(other.walHook_);
    statements_ = std::move(other.statements_);
    other.handle_ = nullptr;
  }
  return *this;
}

Database::~Database() { static_cast<void>(close()); }

util::Status Database::close() {
  // Statements go first: sqlite3_close refuses with SQLITE_BUSY while one is not finalized. After
  // a refusal handle_ stays set, so the message can be read.
  statements_.clear();
  if (handle_ == nullptr) return {};
  int rc = sqlite3_close(handle_);
  if (rc != SQLITE_OK) return util::Error(sqlite3_errmsg(handle_));
  handle_ = nullptr;
  return {};
}

util::Status Database::execScript(const char* sql) {
  if (handle_ == nullptr) return util::Error("database is closed");
  char* message = nullptr;
  // Stops at the first statement that fails; those before it keep their effect unless the script
  // opened a transaction.
  if (sqlite3_exec(handle_, sql, nullptr, nullptr, &message) == SQLITE_OK) return {};
  util::Error err(message != nullptr ? message : sqlite3_errmsg(handle_));
  sqlite3_free(message);
  return err;
}

void Database::setWalHook(WalHook hook, void* context) {
  if (handle_ == nullptr) return;
  if (hook == nullptr) {
    sqlite3_wal_hook(handle_, nullptr, nullptr);
    walHook_.reset();
    return;
  }
  // Frees the previous target before SQLite learns of the new one, so no commit may run between
  // these two steps.
  walHook_ = std::make_unique<WalHookTarget>(WalHookTarget{hook, context});
  sqlite3_wal_hook(
      handle_,
      [](void* target, sqlite3*, const char*, int pages) {
        const auto* t = static_cast<const WalHookTarget*>(target);
        t->hook(t->context, pages);
        // Any other code would make the committing statement report an error although its commit
        // stands.
        return SQLITE_OK;
      },
      walHook_.get());
}

void Database::setProgressHandler(int ops, ProgressHandler handler, void* context) {
  if (handle_ != nullptr) sqlite3_progress_handler(handle_, ops, handler, context);
}

util::Status Database::checkpointPassive() {
  if (handle_ == nullptr) return util::Error("database is closed");
  int rc = sqlite3_wal_checkpoint_v2(handle_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  // Busy: a writer was changing the WAL's index at that moment; the next checkpoint takes up the work.
  if (rc != SQLITE_OK && rc != SQLITE_BUSY) return lastError();
  return {};
}

util::Status Database::replaceWith(Database& source) {
  if (handle_ == nullptr || source.handle_ == nullptr) return util::Error("database is closed");
  sqlite3_backup* backup = sqlite3_backup_init(handle_, "main", source.handle_, "main");
  if (backup == nullptr) return lastError();
  const int stepped = sqlite3_backup_step(backup, -1);
  // Called whatever the step gave, to release the backup and roll back an unfinished copy. It does
  // not report a step that ended busy or locked, so the step's own result is tested first.
  const int finished = sqlite3_backup_finish(backup);
  if (stepped != SQLITE_DONE) return util::Error(sqlite3_errstr(stepped));
  if (finished != SQLITE_OK) return lastError();
  return {};
}

util::Result<sqlite3_stmt*> Database::prepared(std::string_view sql) {
  if (handle_ == nullptr) return util::Error("database is closed");
  if (auto it = statements_.find(sql); it != statements_.end()) return it->second.get();
  sqlite3_stmt* stmt = nullptr;
  // The length is passed, so sql needs no terminating null. Only the first statement in the text
  // is compiled, and a failed one is not cached.
  if (sqlite3_prepare_v3(handle_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                         nullptr) != SQLITE_OK) {
    return lastError();
  }
  statements_.emplace(std::string(sql), StatementPtr(stmt));
  return stmt;
}

// Read it before any other call on the connection, which could replace the message.
util::Error Database::lastError() const { return util::Error(sqlite3_errmsg(handle_)); }

// Counts the rows of the latest INSERT, UPDATE or DELETE; a statement of another kind leaves the
// earlier count standing.
int64_t Database::changes() const { return sqlite3_changes64(handle_); }

}  // namespace catalog::sqlite
