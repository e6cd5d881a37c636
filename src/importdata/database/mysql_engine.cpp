/*
 * Runs a SELECT on MySQL or MariaDB over verified TLS and streams its rows as native values.
 * connect() first settles the process-wide TLS profile, then sets up and connects a handle on a
 * SessionThread. Statements go through the free query() on that thread, and MySQLRows refills a
 * RowBatch from the open result whenever it is drained. The Session holds the handle, the result
 * and the batch for both sides. A streamed result occupies the connection, so it must be read to
 * its end and closed before the commit.
 */
#include "importdata/database/mysql_engine.h"

#include <mysql.h>

#include <charconv>
#include <cstdlib>
#include <mutex>

#include "importdata/database/row_batch.h"
#include "importdata/database/session_thread.h"
#include "platform/certificates.h"
#include "util/client_library.h"

namespace importdata::database {
namespace {

// The client functions reached through maria(); a call to a further one needs its name added here
// first.
#define LIBMARIADB_FUNCTIONS(X)                                                                          \
  X(mariadb_cancel) X(mysql_close) X(mysql_errno) X(mysql_fetch_fields) X(mysql_fetch_lengths)           \
  X(mysql_fetch_row) X(mysql_free_result) X(mysql_init) X(mysql_num_fields) X(mysql_options)             \
  X(mysql_real_connect) X(mysql_real_query) X(mysql_server_init) X(mysql_thread_end) X(mysql_use_result)
PLATFORM_FUNCTION_TABLE(LibMariaDB, LIBMARIADB_FUNCTIONS);

const LibMariaDB* libmariadb() {
  return util::clientLibrary<LibMariaDB>("MySQL/MariaDB", {"libmariadb.so.3", "libmariadb.dll"});
}
// Every call follows the TLS profile's, which fails without the library.
const LibMariaDB& maria() { return *libmariadb(); }

// The TLS profile, settled once per process: the client library's global set-up and the trusted roots.
// A failure is kept, and every later use fails the same way.
struct TLSProfile {
  bool ok = false;
  std::string bundle;
};

const TLSProfile& tlsProfile() {
  // The static's initialiser runs once even when several threads arrive together; the others wait
  // for it.
  static const TLSProfile profile = [] {
    TLSProfile p;
    if (libmariadb() == nullptr) return p;
    // Done here because the library's global set-up must not run on two threads at once, as could
    // happen if the first mysql_init() calls were left to trigger it.
    if (maria().mysql_server_init(0, nullptr, nullptr) != 0) return p;
    auto bundle = platform::systemCertificateBundle();
    if (!bundle) return p;
    p.bundle = *bundle;
    p.ok = true;
    return p;
  }();
  return profile;
}

// Everything the session thread touches, kept alive by it after a walk-away.
struct Session {
  MYSQL* mysql = nullptr;
  MYSQL_RES* result = nullptr;
  bool inTransaction = false;
  RowBatch batch;

  // The result goes before the connection it reads from. Both pointers are cleared, and null ones
  // are skipped, so a session that never connected can be closed too.
  void close() {
    if (result != nullptr) {
      // Freeing a streamed result reads what is left of it; cutting the connection first skips that.
      if (!batch.atEnd) maria().mariadb_cancel(mysql);
      maria().mysql_free_result(result);
      result = nullptr;
    }
    if (mysql != nullptr) {
      maria().mysql_close(mysql);
      mysql = nullptr;
    }
    // Releases what the library keeps for the calling thread, so it comes after the other library
    // calls.
    maria().mysql_thread_end();
  }
};

// Passing the size lets the statement hold zero bytes. Success means only that the server accepted
// it; a result still has to be picked up.
util::Status query(Session& s, const char* sql, size_t size) {
  if (maria().mysql_real_query(s.mysql, sql, static_cast<unsigned long>(size)) != 0) return util::Error("statement failed");
  return {};
}

// Values arrive as text, so the column type decides how they are parsed. data must not be null;
// fetchBatch() skips nulls before calling.
util::Result<Value> decode(const MYSQL_FIELD& field, const char* data, unsigned long length) {
  std::string_view text(data, length);
  switch (field.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR: {
      int64_t v = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
      // An unsigned BIGINT such as 18446744073709551615 does not fit and is kept as its digits.
      if (ec != std::errc() || end != text.data() + text.size()) return Value(std::string(text));  // past int64
      return Value(v);
    }
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE: {
      // strtod needs a terminated string, which the copy provides. The value counts only if the
      // whole text was used.
      std::string s(text);
      char* end = nullptr;
      double v = std::strtod(s.c_str(), &end);
      if (end != s.c_str() + s.size()) return ErrUnreadableValue;
      return Value(v);
    }
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP: {
      DateTime t;
      if (parseTimestamp(text, t)) return Value(t);  // the session runs in UTC
      // "0000-00-00" fails the month check in parseTimestamp() and so ends up here.
      return Value(std::string(text));                // zero dates
    }
    // Decimals, times of day, strings and byte strings keep the server's own text, so decimals
    // lose no digits.
    default: return Value(std::string(text));
  }
}

// On the session thread: the next batch of rows.
void fetchBatch(Session& s) {
  // Fills the batch until it is full, the rows end or something fails; a failure is left in
  // batch.end, beside the rows already gathered.
  s.batch.clear();
  const unsigned n = maria().mysql_num_fields(s.result);
  MYSQL_FIELD* fields = maria().mysql_fetch_fields(s.result);
  while (!s.batch.full()) {
    MYSQL_ROW row = maria().mysql_fetch_row(s.result);
    if (row == nullptr) {
      // A null row means either the end or a broken read, and only the error number tells them
      // apart. Taking a failure for the end would pass off a cut result as complete.
      if (maria().mysql_errno(s.mysql) != 0) {
        s.batch.end = util::Error("fetch failed");
      } else {
        s.batch.atEnd = true;
      }
      return;
    }
    // The lengths belong to the row just fetched, so they are asked for again each time. They are
    // needed because values may contain zero bytes.
    unsigned long* lengths = maria().mysql_fetch_lengths(s.result);
    std::vector<Value> values(n);
    for (unsigned i = 0; i < n; ++i) {
      if (row[i] == nullptr) continue;  // NULL stays the empty value
      auto v = decode(fields[i], row[i], lengths[i]);
      if (!v) {
        s.batch.end = v.error();
        return;
      }
      values[i] = std::move(*v);
    }
    s.batch.rows.push_back(std::move(values));
  }
}

// Reads the streamed result held in the Session. It borrows the connection's thread by reference,
// so it must not outlive the connection.
class MySQLRows : public Rows {
public:
  MySQLRows(std::shared_ptr<Session> session, SessionThread& thread, util::Context ctx)
      : s_(std::move(session)), thread_(thread), ctx_(std::move(ctx)) {}

  util::Result<std::vector<std::string>> columns() override {
    std::vector<std::string> names;
    // The column descriptions arrived with the result, so this does not wait for the server and
    // can run on the caller's thread.
    const unsigned n = maria().mysql_num_fields(s_->result);
    MYSQL_FIELD* fields = maria().mysql_fetch_fields(s_->result);
    if (fields == nullptr) return util::Error("no fields");
    for (unsigned i = 0; i < n; ++i) names.emplace_back(fields[i].name, fields[i].name_length);
    return names;
  }

  util::Result<bool> next(std::vector<Value>& values) override {
    // Only an empty batch costs a trip to the session thread. If the wait is given up, the
    // connection is cut, which ends a blocked read but also leaves the connection unusable.
    if (s_->batch.drained()) {
      auto s = s_;
      auto fetched = thread_.run(ctx_, [s]() -> util::Status {
        fetchBatch(*s);
        return {};
      }, [s] { maria().mariadb_cancel(s->mysql); });
      if (!fetched) return fetched.error();
    }
    return s_->batch.take(values);
  }

  util::Status close() override {
    // Freeing an unfinished streamed result would read the remaining rows right here, on the
    // caller's thread and without a deadline. An unfinished one is left to Session::close().
    if (!s_->batch.atEnd) return util::Error("result not read to its end");
    maria().mysql_free_result(s_->result);
    // Cleared so that Session::close() does not free it a second time.
    s_->result = nullptr;
    return {};
  }

private:
  std::shared_ptr<Session> s_;
  SessionThread& thread_;
  util::Context ctx_;
};

// Owns the session thread and shares the Session with it; the lambdas copy s_ and the SQL text, so
// they do not depend on this object or on the caller's string.
class MySQLConnection : public Connection {
public:
  MySQLConnection(std::shared_ptr<Session> session, std::unique_ptr<SessionThread> thread)
      : s_(std::move(session)), thread_(std::move(thread)) {}

  util::Status beginReadOnly(const util::Context& ctx) override { return exec(ctx, "START TRANSACTION READ ONLY"); }

  util::Result<std::unique_ptr<Rows>> query(const util::Context& ctx, const std::string& sql) override {
    auto s = s_;
    auto ran = thread_->run(ctx, [s, sql]() -> util::Status {
      // The full name is needed because the member query() hides the free function.
      if (auto e = importdata::database::query(*s, sql.data(), sql.size()); !e) return e;
      // Rows stay on the server side of the stream until fetched, so memory is bounded by the
      // batch and not by the whole result. Null also comes back for a statement that yields no
      // result set.
      s->result = maria().mysql_use_result(s->mysql);
      if (s->result == nullptr) return util::Error("no result");
      return {};
    }, [s] { maria().mariadb_cancel(s->mysql); });
    if (!ran) return ran.error();
    return std::unique_ptr<Rows>(std::make_unique<MySQLRows>(s_, *thread_, ctx));
  }

  util::Status commit(const util::Context& ctx) override { return exec(ctx, "COMMIT"); }

private:
  // For statements without a result set; there is nothing to pick up or free afterwards.
  util::Status exec(const util::Context& ctx, std::string sql) {
    auto s = s_;
    return thread_->run(ctx, [s, sql] { return importdata::database::query(*s, sql.data(), sql.size()); },
                        [s] { maria().mariadb_cancel(s->mysql); });
  }

  std::shared_ptr<Session> s_;
  std::unique_ptr<SessionThread> thread_;  // its clean-up closes the session; rows go before it
};

class MySQLEngine : public Engine {
public:
  util::Result<std::unique_ptr<Connection>> connect(const util::Context& ctx,
                                                    const ConnectionParameters& p) const override {
    const TLSProfile& profile = tlsProfile();
    if (!profile.ok) return util::Error("tls profile unavailable");
    auto s = std::make_shared<Session>();
    auto thread = SessionThread::start([s] { s->close(); });
    if (!thread) return thread.error();
    // Both options must be present and numeric, as at() and stoul() throw otherwise.
    const unsigned connectTimeout = static_cast<unsigned>(std::stoul(p.options.at("connect_timeout")));
    const unsigned readTimeout = static_cast<unsigned>(std::stoul(p.options.at("read_timeout")));
    // The thread may still be connecting after the caller has left, so it works on a copy and not
    // on p.
    auto params = std::make_shared<ConnectionParameters>(p);
    auto bundle = profile.bundle;
    auto ran = (*thread)->run(ctx, [s, params, bundle, connectTimeout, readTimeout]() -> util::Status {
      s->mysql = maria().mysql_init(nullptr);
      if (s->mysql == nullptr) return util::Error("init failed");
      MYSQL* m = s->mysql;
      const unsigned tcp = MYSQL_PROTOCOL_TCP;  // "localhost" would otherwise mean the local socket
      const my_bool yes = 1;
      const unsigned no = 0;
      // Options take effect at connect time, so they are all set before mysql_real_connect().
      maria().mysql_options(m, MYSQL_OPT_PROTOCOL, &tcp);
      maria().mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
      maria().mysql_options(m, MYSQL_OPT_READ_TIMEOUT, &readTimeout);
      maria().mysql_options(m, MYSQL_OPT_WRITE_TIMEOUT, &readTimeout);
      maria().mysql_options(m, MYSQL_OPT_LOCAL_INFILE, &no);  // a server never gets to ask for our files
      // utf8mb4 covers all of Unicode; MySQL's older utf8 stops at three bytes a character.
      maria().mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
      // With the session in UTC, TIMESTAMP values arrive in UTC, which matches the zero offset
      // decode() gives them.
      maria().mysql_options(m, MYSQL_INIT_COMMAND, "SET time_zone = '+00:00'");
      // Enforcing makes the connect fail when the server offers no TLS, instead of going on in
      // plain text. The next two options check the server's certificate against the system's
      // roots.
      maria().mysql_options(m, MYSQL_OPT_SSL_ENFORCE, &yes);
      maria().mysql_options(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &yes);
      maria().mysql_options(m, MYSQL_OPT_SSL_CA, bundle.c_str());
      maria().mysql_options(m, MARIADB_OPT_TLS_VERSION, "TLSv1.2,TLSv1.3");
      // After a failure the handle still exists and stays in s->mysql, where Session::close()
      // frees it.
      if (maria().mysql_real_connect(m, params->host.c_str(), params->user.c_str(), params->password.c_str(),
                             params->database.c_str(), params->port, nullptr, 0) == nullptr) {
        return util::Error("connect failed");
      }
      return {};
    });
    if (!ran) return ran.error();
    return std::unique_ptr<Connection>(std::make_unique<MySQLConnection>(s, std::move(*thread)));
  }
};

}  // namespace

// The engine has no state of its own, so one shared instance serves all callers.
const Engine& mysqlEngine() {
  static const MySQLEngine engine;
  return engine;
}

}  // namespace importdata::database
