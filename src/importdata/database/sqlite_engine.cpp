#include "importdata/database/sqlite_engine.h"

#include <sqlite3.h>

#include <filesystem>
#include <string_view>
#include <system_error>

#include "util/files.h"
#include "util/text.h"

namespace importdata::database {
namespace {

// SQLite runs in this thread: the progress handler interrupts a statement once the context ends.
int interrupted(void* ctx) { return static_cast<const util::Context*>(ctx)->done() ? 1 : 0; }

// The administrator's SELECT reads the file and does nothing more: no writes, no ATTACH of another file,
// no PRAGMA, no extension, and no function that hands out the process's memory addresses.
int readsOnly(void*, int action, const char*, const char* name, const char*, const char*) {
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_RECURSIVE:
    case SQLITE_TRANSACTION:  // the connection's own BEGIN and COMMIT around the read
      return SQLITE_OK;
    case SQLITE_FUNCTION: {  // the function's name comes second
      const std::string_view function = name != nullptr ? name : "";
      const bool refused = util::equalFoldASCII(function, "fts3_tokenizer") ||
                           util::equalFoldASCII(function, "load_extension");
      return refused ? SQLITE_DENY : SQLITE_OK;
    }
    default:
      return SQLITE_DENY;
  }
}

// What a file given by the administrator may make SQLite do: defensive mode (no writes to the schema or
// the file's internals), nothing in its schema trusted to run, and FTS3's tokenizer registration off.
util::Status restrict(sqlite3* db) {
  int set = 0;
  if (sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &set) != SQLITE_OK || set != 1 ||
      sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &set) != SQLITE_OK || set != 0 ||
      sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, &set) != SQLITE_OK || set != 0 ||
      sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, &set) != SQLITE_OK || set != 0) {
    return util::Error("restrict sqlite connection");
  }
  if (sqlite3_set_authorizer(db, readsOnly, nullptr) != SQLITE_OK) return util::Error("restrict sqlite connection");
  return {};
}

class SQLiteRows : public Rows {
public:
  SQLiteRows(sqlite3* db, sqlite3_stmt* stmt, util::Context ctx) : db_(db), stmt_(stmt), ctx_(std::move(ctx)) {
    sqlite3_progress_handler(db_, 1000, interrupted, &ctx_);
  }
  ~SQLiteRows() override {
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    sqlite3_finalize(stmt_);
  }

  util::Result<std::vector<std::string>> columns() override {
    std::vector<std::string> names;
    int n = sqlite3_column_count(stmt_);
    for (int i = 0; i < n; ++i) {
      const char* name = sqlite3_column_name(stmt_, i);
      if (name == nullptr) return util::Error("column name");
      names.emplace_back(name);
    }
    return names;
  }

  util::Result<bool> next(std::vector<Value>& values) override {
    if (auto e = ctx_.err(); !e) return e.error();
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_DONE) return false;
    if (rc != SQLITE_ROW) return util::Error(sqlite3_errmsg(db_));
    const int n = sqlite3_column_count(stmt_);
    values.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      Value& v = values[static_cast<size_t>(i)];
      switch (sqlite3_column_type(stmt_, i)) {
        case SQLITE_INTEGER: v = static_cast<int64_t>(sqlite3_column_int64(stmt_, i)); break;
        case SQLITE_FLOAT: v = sqlite3_column_double(stmt_, i); break;
        case SQLITE_NULL: v = std::monostate{}; break;
        default: {
          const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, i));
          int size = sqlite3_column_bytes(stmt_, i);
          v = data == nullptr ? std::string() : std::string(data, static_cast<size_t>(size));
        }
      }
    }
    return true;
  }

  util::Status close() override { return {}; }

private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  util::Context ctx_;
};

class SQLiteConnection : public Connection {
public:
  explicit SQLiteConnection(sqlite3* db) : db_(db) {}
  ~SQLiteConnection() override {
    if (open_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db_);
  }

  util::Status beginReadOnly(const util::Context& ctx) override {
    if (auto e = exec(ctx, "BEGIN"); !e) return e;
    open_ = true;
    return {};
  }

  util::Result<std::unique_ptr<Rows>> query(const util::Context& ctx, const std::string& sql) override {
    if (auto e = ctx.err(); !e) return e.error();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK ||
        stmt == nullptr) {
      sqlite3_finalize(stmt);
      return util::Error("prepare");
    }
    return std::unique_ptr<Rows>(std::make_unique<SQLiteRows>(db_, stmt, ctx));
  }

  util::Status commit(const util::Context& ctx) override {
    if (auto e = exec(ctx, "COMMIT"); !e) return e;
    open_ = false;
    return {};
  }

  util::Status exec(const util::Context& ctx, const char* sql) {
    if (auto e = ctx.err(); !e) return e;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return util::Error(sqlite3_errmsg(db_));
    return {};
  }

private:
  sqlite3* db_;
  bool open_ = false;
};

class SQLiteEngine : public Engine {
public:
  util::Result<std::unique_ptr<Connection>> connect(const util::Context& ctx,
                                                    const ConnectionParameters& parameters) const override {
    if (auto e = ctx.err(); !e) return e.error();
    // A FIFO or a device would block the open or the reads past any budget: only a regular file is
    // opened. (Following links: a link to a database file is fine.)
    std::error_code ec;
    if (!std::filesystem::is_regular_file(util::pathFromUTF8(parameters.path), ec)) {
      return util::Error("o caminho do SQLite nao e um arquivo comum");
    }
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(parameters.uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    auto connection = std::make_unique<SQLiteConnection>(db);  // closes db on every path, a failed open too
    if (rc != SQLITE_OK) return util::Error("open");
    if (auto restricted = restrict(db); !restricted) return restricted.error();
    // The open itself reads nothing: reading the schema tells a database from any other file.
    if (auto e = connection->exec(ctx, "SELECT count(*) FROM sqlite_master"); !e) return e.error();
    return std::unique_ptr<Connection>(std::move(connection));
  }
};

}  // namespace

const Engine& sqliteEngine() {
  static const SQLiteEngine engine;
  return engine;
}

}  // namespace importdata::database
