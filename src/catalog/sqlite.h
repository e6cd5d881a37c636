#pragma once
// A small RAII layer over the SQLite C API: one connection, its prepared statements kept for the life of
// the connection, and one-use bindings that reset the statement when they end. Not thread-safe: the
// store's lock serialises every use.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "util/error.h"
#include "util/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace catalog::sqlite {

namespace detail {
// Texts are bound without a copy: the caller's buffer must outlive the statement's steps.
int bindText(sqlite3_stmt* stmt, int index, std::string_view value);
int bindInt(sqlite3_stmt* stmt, int index, int64_t value);
int bindReal(sqlite3_stmt* stmt, int index, double value);

// An argument whose text is still there while the rows are read: a named value, a number, or a view or
// pointer whose owner the caller keeps. A temporary that owns its text (a std::string, anything
// convertible to a view) would be gone.
template <class A>
inline constexpr bool outlivesQuery =
    std::is_lvalue_reference_v<A> || std::is_arithmetic_v<std::remove_cvref_t<A>> ||
    std::is_same_v<std::remove_cvref_t<A>, std::string_view> || std::is_pointer_v<std::decay_t<A>>;

template <class T>
int bindOne(sqlite3_stmt* stmt, int index, const T& value) {
  if constexpr (std::is_floating_point_v<T>) {
    return bindReal(stmt, index, value);
  } else if constexpr (std::is_integral_v<T>) {
    return bindInt(stmt, index, static_cast<int64_t>(value));
  } else {
    return bindText(stmt, index, std::string_view(value));
  }
}
}  // namespace detail

// Parameters bound in order from ?1, for a statement whose count of them is known only at run time.
class Bindings {
public:
  explicit Bindings(sqlite3_stmt* stmt) : stmt_(stmt) {}
  template <class T>
  Bindings& add(T&& value) {
    static_assert(detail::outlivesQuery<T>, "bind a named value: texts are bound without a copy");
    if (failed_ == 0) failed_ = detail::bindOne(stmt_, ++index_, value);
    return *this;
  }
  bool failed() const { return failed_ != 0; }

private:
  sqlite3_stmt* stmt_;
  int index_ = 0;
  int failed_ = 0;
};

// One use of a prepared statement: step through its rows; it is reset (and its bindings cleared) when
// the Query ends, so the statement can be used again.
class Query {
public:
  Query(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Query(Query&& other) noexcept : db_(other.db_), stmt_(other.stmt_), status_(std::move(other.status_)) {
    other.stmt_ = nullptr;
  }
  Query& operator=(Query&&) = delete;
  Query(const Query&) = delete;
  ~Query();

  // True when a row is ready; false at the end or on an error (see status()).
  bool next();
  const util::Status& status() const { return status_; }

  // Column values of the current row; a text is valid until the next step.
  std::string_view text(int column) const;
  double real(int column) const;
  int64_t integer(int column) const;

private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  util::Status status_;
};

class Database {
public:
  // Opens (creating when missing) the database file. The connection does no locking of its own.
  static util::Result<Database> open(const std::string& path);

  Database() = default;
  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  util::Status close();

  // Runs a script of statements without parameters.
  util::Status execScript(const char* sql);

  // After each commit, hook(context, pages) with the WAL's size in pages. It replaces SQLite's own
  // auto-checkpoint; a null hook removes it.
  using WalHook = void (*)(void* context, int pages);
  void setWalHook(WalHook hook, void* context);
  // Calls handler(context) every ops virtual-machine steps of a statement; a non-zero return interrupts
  // it. A null handler removes it.
  using ProgressHandler = int (*)(void* context);
  void setProgressHandler(int ops, ProgressHandler handler, void* context);
  // Copies what it can of the WAL into the database file and syncs it, waiting for no one.
  util::Status checkpointPassive();
  // Replaces the whole main database by source's, in one write transaction (SQLite's online backup
  // run to its end in one step): other connections read the old content or the new, never a mix. A
  // database in WAL mode takes only a source of its own page size.
  util::Status replaceWith(Database& source);

  // Runs one statement to its end; returns the number of rows it changed.
  template <class... Args>
  util::Result<int64_t> exec(std::string_view sql, const Args&... args) {
    return execBound(sql, [&](Bindings& bindings) { (bindings.add(args), ...); });
  }

  // Runs one statement to its end with the parameters that bind(Bindings&) adds; returns the number of
  // rows it changed. The bound texts must live until it returns.
  template <class Bind>
  util::Result<int64_t> execBound(std::string_view sql, Bind&& bind) {
    auto stmt = prepared(sql);
    if (!stmt) return stmt.error();
    Query q(handle_, *stmt);
    Bindings bindings(*stmt);
    bind(bindings);
    if (bindings.failed()) return lastError();
    while (q.next()) {
    }
    if (!q.status()) return q.status().error();
    return changes();
  }

  // Binds args to the cached statement for sql. Texts are not copied, so a temporary string cannot be
  // passed: it would be gone before the rows are read.
  template <class... Args>
  util::Result<Query> query(std::string_view sql, Args&&... args) {
    auto stmt = prepared(sql);
    if (!stmt) return stmt.error();
    Query q(handle_, *stmt);
    Bindings bindings(*stmt);
    (bindings.add(std::forward<Args>(args)), ...);
    if (bindings.failed()) return lastError();
    return q;
  }

private:
  explicit Database(sqlite3* handle) : handle_(handle) {}

  // The statement for sql, prepared once and kept until close.
  util::Result<sqlite3_stmt*> prepared(std::string_view sql);
  util::Error lastError() const;
  int64_t changes() const;

  struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  struct Finalize {
    void operator()(sqlite3_stmt* stmt) const;
  };
  using StatementPtr = std::unique_ptr<sqlite3_stmt, Finalize>;

  sqlite3* handle_ = nullptr;
  struct WalHookTarget {
    WalHook hook;
    void* context;
  };
  std::unique_ptr<WalHookTarget> walHook_;  // on the heap: SQLite keeps its address while this object moves
  std::unordered_map<std::string, StatementPtr, StringHash, std::equal_to<>> statements_;
};

}  // namespace catalog::sqlite
