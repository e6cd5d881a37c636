/*
 * Runs PostgreSQL queries over libpq's asynchronous calls, with waitFor as the one place that
 * sleeps. connect drives the handshake and hands out a connection; beginReadOnly and commit go
 * through command, which reads a statement to its end, while query leaves its statement in flight
 * and gives its first result to a PostgresRows that fetches the rest. Rows and connection share
 * one PGconn, which carries one statement at a time: the rows must be read to their end and closed
 * before commit, and must not be used after the connection is gone.
 */
#include "importdata/database/postgres_engine.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include <fmt/format.h>

#include "platform/certificates.h"
#include "platform/socket_wait.h"
#include "util/client_library.h"

namespace importdata::database {
namespace {

using std::chrono::milliseconds;

// The function table is built from this list, so a libpq function has to be named here before it
// can be called through pq().
#define LIBPQ_FUNCTIONS(X)                                                                                \
  X(PQclear) X(PQconnectPoll) X(PQconnectStartParams) X(PQconsumeInput) X(PQcopyResult) X(PQfinish)       \
  X(PQflush) X(PQfname) X(PQftype) X(PQgetResult) X(PQgetisnull) X(PQgetlength) X(PQgetvalue) X(PQisBusy) \
  X(PQnfields) X(PQresultStatus) X(PQsendQuery) X(PQsetSingleRowMode) X(PQsetnonblocking) X(PQsocket)     \
  X(PQstatus)
PLATFORM_FUNCTION_TABLE(LibPq, LIBPQ_FUNCTIONS);

const LibPq* libpq() { return util::clientLibrary<LibPq>("PostgreSQL", {"libpq.so.5", "libpq.dll"}); }
// Every call but the first connection's follows a connection, so the library is there.
const LibPq& pq() { return *libpq(); }

// Type oids of the built-in types read natively; anything else keeps the server's text.
enum : Oid {
  boolOid = 16, byteaOid = 17, int8Oid = 20, int2Oid = 21, int4Oid = 23, oidOid = 26,
  float4Oid = 700, float8Oid = 701, dateOid = 1082, timestampOid = 1114, timestamptzOid = 1184,
};

// A PGresult is allocated by libpq and must go back through PQclear, not delete.
struct ClearResult {
  void operator()(PGresult* r) const { pq().PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ClearResult>;

// Waits until the connection's socket is ready, in short steps so that a stop is seen soon.
util::Status waitFor(PGconn* conn, bool read, const util::Context& ctx) {
  // The context is checked before each wait, so an expired one ends the call even if the socket is
  // ready. With 250 ms left and a silent socket the waits are 100, 100 and 50 ms, and then the
  // context's error is returned.
  for (;;) {
    if (auto e = ctx.err(); !e) return e;
    auto left = std::chrono::duration_cast<milliseconds>(ctx.remaining());
    switch (platform::waitSocket(pq().PQsocket(conn), read, std::min(left, milliseconds(100)))) {
      case platform::SocketReady::Ready: return {};
      case platform::SocketReady::Failed: return util::Error("socket failed");
      case platform::SocketReady::TimedOut: break;
    }
  }
}

util::Status flush(PGconn* conn, const util::Context& ctx) {
  for (;;) {
    // On a non-blocking connection PQflush gives 0 when everything is sent, 1 while bytes are
    // still queued and -1 on failure; only the middle case waits and tries again.
    int n = pq().PQflush(conn);
    if (n == 0) return {};
    if (n < 0) return util::Error("send failed");
    if (auto e = waitFor(conn, false, ctx); !e) return e;
  }
}

// The next result of the statement in flight, or null after its last; waits within ctx.
util::Result<Result> nextResult(PGconn* conn, const util::Context& ctx) {
  // PQgetResult would block if called while libpq is still busy, outside the reach of ctx.
  // PQisBusy reads nothing from the socket itself, so PQconsumeInput has to run after each wait or
  // the loop would make no progress.
  while (pq().PQisBusy(conn)) {
    if (auto e = waitFor(conn, true, ctx); !e) return e.error();
    if (pq().PQconsumeInput(conn) == 0) return util::Error("receive failed");
  }
  return Result(pq().PQgetResult(conn));
}

util::Status send(PGconn* conn, const std::string& sql, const util::Context& ctx) {
  if (auto e = ctx.err(); !e) return e;
  if (pq().PQsendQuery(conn, sql.c_str()) == 0) return util::Error("send failed");
  return flush(conn, ctx);
}

// Runs a statement that returns no rows, reading all of its results.
util::Status command(PGconn* conn, const std::string& sql, const util::Context& ctx) {
  if (auto e = send(conn, sql, ctx); !e) return e;
  bool ok = true;
  // A failed result is only remembered and the reading goes on to the null result, because libpq
  // accepts no new statement until the previous one has been read out.
  for (;;) {
    auto r = nextResult(conn, ctx);
    if (!r) return r.error();
    if (!*r) break;
    if (pq().PQresultStatus(r->get()) != PGRES_COMMAND_OK) ok = false;
  }
  if (!ok) return util::Error("command failed");
  return {};
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Converts a value from the server's text format. Numbers must use up the whole text: an integer
// that does not is kept as text, while a float that does not is an error.
util::Result<Value> decode(Oid type, std::string_view text) {
  switch (type) {
    case boolOid: return Value(text == "t");
    case int2Oid:
    case int4Oid:
    case int8Oid:
    case oidOid: {
      int64_t v = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
      if (ec != std::errc() || end != text.data() + text.size()) return Value(std::string(text));  // oid past int64
      return Value(v);
    }
    case float4Oid:
    case float8Oid: {
      std::string s(text);
      char* end = nullptr;
      double v = std::strtod(s.c_str(), &end);
      if (end != s.c_str() + s.size()) return ErrUnreadableValue;
      return Value(v);
    }
    case byteaOid: {
      // Only the hex output form is read: \x4142 has six characters and yields the two bytes "AB",
      // and \x alone yields an empty value. The escape form fails here.
      if (text.size() < 2 || text[0] != '\\' || text[1] != 'x' || text.size() % 2 != 0) return ErrUnreadableValue;
      std::string bytes;
      bytes.reserve(text.size() / 2 - 1);
      for (size_t i = 2; i < text.size(); i += 2) {
        int hi = hexValue(text[i]), lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0) return ErrUnreadableValue;
        bytes.push_back(static_cast<char>(hi * 16 + lo));
      }
      return Value(std::move(bytes));
    }
    case dateOid:
    case timestampOid:
    case timestamptzOid: {
      DateTime t;
      if (parseTimestamp(text, t)) return Value(t);
      return Value(std::string(text));  // infinity, dates before the common era
    }
    default: return Value(std::string(text));
  }
}

// A forward-only reader in single-row mode, where each row comes as its own PGresult and a result
// without rows marks the end. For two rows, next hands out the one the constructor received,
// fetches the second, then meets PGRES_TUPLES_OK and returns false from then on.
class PostgresRows : public Rows {
public:
  PostgresRows(PGconn* conn, Result first, util::Context ctx)
      : conn_(conn), current_(std::move(first)), ctx_(std::move(ctx)) {
    // Copies the column descriptions only, so that columns() still works after next() has replaced
    // current_. If the copy fails, columns() reports it.
    columns_.reset(pq().PQcopyResult(current_.get(), PG_COPYRES_ATTRS));
    pending_ = pq().PQresultStatus(current_.get()) == PGRES_SINGLE_TUPLE;
    ended_ = pq().PQresultStatus(current_.get()) == PGRES_TUPLES_OK;
  }

  util::Result<std::vector<std::string>> columns() override {
    if (!columns_) return util::Error("no result description");
    std::vector<std::string> names;
    const int n = pq().PQnfields(columns_.get());
    for (int i = 0; i < n; ++i) names.emplace_back(pq().PQfname(columns_.get(), i));
    return names;
  }

  util::Result<bool> next(std::vector<Value>& values) override {
    if (ended_) return false;
    if (!pending_) {
      auto r = nextResult(conn_, ctx_);
      if (!r) return r.error();
      current_ = std::move(*r);
      // A null result before the closing PGRES_TUPLES_OK counts as a failure, so a result cut
      // short is not taken for a complete one.
      ExecStatusType status = current_ ? pq().PQresultStatus(current_.get()) : PGRES_FATAL_ERROR;
      if (status == PGRES_TUPLES_OK) {
        ended_ = true;
        return false;
      }
      if (status != PGRES_SINGLE_TUPLE) return util::Error("result failed");
    }
    pending_ = false;
    const int n = pq().PQnfields(current_.get());
    values.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      // The row index is 0 throughout because a single-row result holds just one row.
      if (pq().PQgetisnull(current_.get(), 0, i)) {
        values[static_cast<size_t>(i)] = std::monostate{};
        continue;
      }
      // The view points into current_ and lasts only until the next result replaces it; decode
      // returns values that own their bytes.
      std::string_view text(pq().PQgetvalue(current_.get(), 0, i), static_cast<size_t>(pq().PQgetlength(current_.get(), 0, i)));
      auto v = decode(pq().PQftype(current_.get(), i), text);
      if (!v) return v.error();
      values[static_cast<size_t>(i)] = std::move(*v);
    }
    return true;
  }

  // Called with rows still unread, this would fetch and discard every one of them, so QueryInto
  // skips it when a preview stops early.
  util::Status close() override {
    // After the last row the statement has one more (empty) result to give.
    for (;;) {
      auto r = nextResult(conn_, ctx_);
      if (!r) return r.error();
      if (!*r) return {};
    }
  }

private:
  // Borrowed from the PostgresConnection that made these rows, which alone frees it.
  PGconn* conn_;
  Result current_;
  Result columns_;
  // The context given to query() also bounds each later next() and close().
  util::Context ctx_;
  // True while current_ holds a row that next() has not handed out yet, which happens only for the
  // first row.
  bool pending_ = false;
  bool ended_ = false;
};

class PostgresConnection : public Connection {
public:
  explicit PostgresConnection(PGconn* conn) : conn_(conn) {}
  PGconn* raw() const { return conn_; }
  // Closing the socket is the whole of the clean-up: the server rolls back what was not committed, and a
  // statement still running ends at its own statement time-out.
  ~PostgresConnection() override { pq().PQfinish(conn_); }

  util::Status beginReadOnly(const util::Context& ctx) override {
    if (auto e = command(conn_, "BEGIN READ ONLY", ctx); !e) return e;
    // The server ends the statement itself when our deadline passes, even if we are no longer listening.
    auto left = std::chrono::duration_cast<milliseconds>(ctx.remaining());
    if (left > milliseconds(24 * 3600 * 1000)) return {};
    // SET LOCAL works only inside a transaction, hence after BEGIN, and lapses when it ends. The
    // unit is milliseconds, so 30 s left gives 30000. Zero would switch the limit off, so a
    // remainder under one millisecond is raised to 1.
    return command(conn_, fmt::format("SET LOCAL statement_timeout = {}", std::max<int64_t>(left.count(), 1)), ctx);
  }

  util::Result<std::unique_ptr<Rows>> query(const util::Context& ctx, const std::string& sql) override {
    if (pq().PQsendQuery(conn_, sql.c_str()) == 0) return util::Error("send failed");
    // libpq takes this switch only directly after PQsendQuery, before any result is fetched. That
    // is why the send helper, which flushes first, is not used here.
    if (pq().PQsetSingleRowMode(conn_) == 0) return util::Error("single-row mode refused");
    if (auto e = flush(conn_, ctx); !e) return e.error();
    auto first = nextResult(conn_, ctx);
    if (!first) return first.error();
    if (!*first) return util::Error("no result");
    ExecStatusType status = pq().PQresultStatus(first->get());
    // PGRES_TUPLES_OK as the first result means a query without rows. After a failure the
    // remaining results stay unread, so the connection is then fit only for closing.
    if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK) return util::Error("query failed");
    return std::unique_ptr<Rows>(std::make_unique<PostgresRows>(conn_, std::move(*first), ctx));
  }

  util::Status commit(const util::Context& ctx) override { return command(conn_, "COMMIT", ctx); }

private:
  PGconn* conn_;
};

class PostgresEngine : public Engine {
public:
  util::Result<std::unique_ptr<Connection>> connect(const util::Context& ctx,
                                                    const ConnectionParameters& p) const override {
    if (auto e = ctx.err(); !e) return e.error();
    if (libpq() == nullptr) return util::Error("client library not available");
    const std::string& mode = p.options.at("sslmode");
    // The arrays below hold bare pointers, so this string and p must outlive PQconnectStartParams.
    // Keys and values match by position and must grow in pairs. options.at throws on a missing
    // key; openDatabase sets both that are read here.
    std::string port = std::to_string(p.port);
    std::vector<const char*> keys = {"host", "port", "dbname", "user", "password", "connect_timeout", "sslmode",
                                     "client_encoding"};
    std::vector<const char*> values = {p.host.c_str(), port.c_str(), p.database.c_str(), p.user.c_str(),
                                       p.password.c_str(), p.options.at("connect_timeout").c_str(), mode.c_str(),
                                       "UTF8"};
    // libpq 15 cannot be told to use the system's roots: it is given their bundle.
    static const std::optional<std::string> bundle = platform::systemCertificateBundle();
    if (mode == "verify-ca" || mode == "verify-full") {
      if (!bundle) return util::Error("no trusted roots");
      keys.push_back("sslrootcert");
      values.push_back(bundle->c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // Wrapped before any check, so that each early return below frees the PGconn, including one
    // that failed to connect.
    auto conn = std::make_unique<PostgresConnection>(pq().PQconnectStartParams(keys.data(), values.data(), 0));
    PGconn* raw = conn->raw();
    if (raw == nullptr || pq().PQstatus(raw) == CONNECTION_BAD) return util::Error("connect failed");
    if (pq().PQsetnonblocking(raw, 1) != 0) return util::Error("non-blocking mode refused");
    // libpq asks callers to begin as if the last poll had said "writing". The time limit here is
    // ctx, since libpq leaves connect_timeout to the caller when PQconnectPoll is used.
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    for (;;) {
      if (state == PGRES_POLLING_OK) break;
      if (state == PGRES_POLLING_FAILED) return util::Error("connect failed");
      if (auto e = waitFor(raw, state == PGRES_POLLING_READING, ctx); !e) {
        // Expiry and cancellation keep their own error so that callers can recognise them; a
        // socket failure becomes the general message.
        if (e.error().is(util::ErrDeadlineExceeded) || e.error().is(util::ErrCanceled)) return e.error();
        return util::Error("connect failed");
      }
      state = pq().PQconnectPoll(raw);
    }
    return std::unique_ptr<Connection>(std::move(conn));
  }
};

}  // namespace

// One engine serves all callers: it has no members, and C++ builds the local static once even if
// several threads arrive together.
const Engine& postgresEngine() {
  static const PostgresEngine engine;
  return engine;
}

}  // namespace importdata::database
