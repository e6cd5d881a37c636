/*
 * Runs a SELECT on Firebird and turns its rows into native values. connect() attaches through a
 * Session shared with a SessionThread; the connection then starts a transaction, prepares and
 * executes the statement, and binds one buffer per column. FirebirdRows refills a RowBatch from
 * those buffers whenever it is drained and hands out one row at a time. The Session carries the
 * handles from one step to the next, so the order is attach, begin, query, read, close, commit.
 * Work handed to the thread captures the Session by shared pointer, so it stays valid even when
 * the caller stops waiting.
 */
#include "importdata/database/firebird_engine.h"

#include <ibase.h>

#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "importdata/database/row_batch.h"
#include "importdata/database/session_thread.h"
#include "importdata/limits.h"
#include "util/client_library.h"

namespace importdata::database {
namespace {

// The client functions reached through fb(); a call to a further one needs its name added here
// first.
#define LIBFBCLIENT_FUNCTIONS(X)                                                                         \
  X(fb_cancel_operation) X(isc_attach_database) X(isc_close_blob) X(isc_commit_transaction)              \
  X(isc_decode_sql_date) X(isc_decode_sql_time) X(isc_decode_timestamp) X(isc_detach_database)           \
  X(isc_dsql_allocate_statement) X(isc_dsql_describe) X(isc_dsql_execute) X(isc_dsql_fetch)              \
  X(isc_dsql_free_statement) X(isc_dsql_prepare) X(isc_get_segment) X(isc_open_blob2)                    \
  X(isc_rollback_transaction) X(isc_start_transaction)
PLATFORM_FUNCTION_TABLE(LibFbClient, LIBFBCLIENT_FUNCTIONS);

const LibFbClient* libfbclient() {
  return util::clientLibrary<LibFbClient>("Firebird", {"libfbclient.so.2", "fbclient.dll"});
}
// Every call follows a connection, which needs the library first.
const LibFbClient& fb() { return *libfbclient(); }

// The descriptor comes from calloc, so it must go back through free, not delete.
struct FreeSQLDA {
  void operator()(XSQLDA* d) const { std::free(d); }
};

// Gives a zeroed descriptor with room for at least one column, or null when memory runs out. sqln
// is the capacity the library may fill; it later writes the real column count to sqld.
XSQLDA* allocSQLDA(short columns) {
  auto* d = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(columns < 1 ? 1 : columns)));
  if (d == nullptr) return nullptr;
  d->version = SQLDA_VERSION1;
  d->sqln = columns < 1 ? 1 : columns;
  return d;
}

// Everything the session thread touches, kept alive by it after a walk-away.
struct Session {
  ISC_STATUS_ARRAY status{};
  isc_db_handle db = 0;
  isc_tr_handle tr = 0;
  isc_stmt_handle stmt = 0;
  std::unique_ptr<XSQLDA, FreeSQLDA> out;
  std::vector<std::vector<char>> buffers;
  std::vector<short> nulls;
  std::string blob;  // the text of a blob value being read
  RowBatch batch;

  bool failed() const { return status[0] == 1 && status[1] != 0; }

  // Goes from the inside out: statement, transaction, then database. Zero handles are skipped, so
  // this also suits a session that got only part of the way, and a transaction still open is
  // rolled back. Errors land in a local array and are dropped.
  void close() {
    ISC_STATUS_ARRAY s{};
    if (stmt != 0) fb().isc_dsql_free_statement(s, &stmt, DSQL_drop);
    if (tr != 0) fb().isc_rollback_transaction(s, &tr);
    if (db != 0) fb().isc_detach_database(s, &db);
  }

  // May run while the session thread is inside a library call, so it uses a status array of its
  // own and leaves the shared one alone. Before the attach has given a handle there is nothing to
  // cancel.
  void interrupt() {
    if (db == 0) return;
    ISC_STATUS_ARRAY s{};
    fb().fb_cancel_operation(s, &db, fb_cancel_raise);
  }
};

// A clumplet of the parameter buffers: tag, one length byte, the bytes.
bool addString(std::string& buffer, char tag, std::string_view value) {
  // The length must fit its single byte. A longer value is refused before anything is appended.
  if (value.size() > 255) return false;
  buffer += tag;
  buffer += static_cast<char>(value.size());
  buffer += value;
  return true;
}

// Writes value times ten to the power scale as exact decimal text, without going through a double.
// With scale 2, 5 becomes "500", while zero stays "0"; with scale -2, -1234 becomes "-12.34".
std::string scaled(int64_t value, int scale) {
  if (scale >= 0) {
    std::string out = fmt::format("{}", value);
    if (value != 0) out.append(static_cast<size_t>(scale), '0');
    return out;
  }
  const bool negative = value < 0;
  // Negating in unsigned arithmetic also works for the smallest int64, whose magnitude does not
  // fit in int64.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits = fmt::format("{}", magnitude);
  const auto fraction = static_cast<size_t>(-scale);
  // Pads so that one digit stays before the point: 5 with scale -2 becomes "005", then "0.05".
  if (digits.size() <= fraction) digits.insert(0, fraction - digits.size() + 1, '0');
  digits.insert(digits.size() - fraction, 1, '.');
  return negative ? "-" + digits : digits;
}

// Appends the blob's contents to out, which the caller must have emptied. It needs the transaction
// the row was read in, and makes library calls, so it belongs on the session thread.
util::Status readBlob(Session& s, ISC_QUAD id, std::string& out) {
  isc_blob_handle blob = 0;
  if (fb().isc_open_blob2(s.status, &s.db, &s.tr, &blob, &id, 0, nullptr) != 0) return util::Error("open blob");
  char chunk[8192];
  for (;;) {
    unsigned short got = 0;
    ISC_STATUS rc = fb().isc_get_segment(s.status, &blob, &got, sizeof chunk, chunk);
    // isc_segment means the segment was larger than the chunk; the bytes received count, and the
    // next call brings more of it.
    if (rc != 0 && rc != isc_segment) break;
    out.append(chunk, got);
    if (out.size() > MaxCellTextBytes) break;  // the cell is refused anyway; read no further
  }
  // Closing reports into a separate array, because the test below still needs the status of the
  // last read.
  ISC_STATUS_ARRAY closing{};
  fb().isc_close_blob(closing, &blob);
  // isc_segstr_eof is the normal end of a blob, and isc_segment can remain when the size limit
  // stopped the loop; other codes are failures.
  if (s.status[1] != 0 && s.status[1] != isc_segstr_eof && s.status[1] != isc_segment) return util::Error("read blob");
  return {};
}

// Turns one non-null column buffer into a Value. Numbers are copied out with memcpy because the
// buffer is plain bytes; blobText is used for blob columns alone.
util::Result<Value> decode(const XSQLVAR& var, const std::string& blobText) {
  const char* data = var.sqldata;
  // The lowest bit of sqltype only says that the column may be null, so it is masked off before
  // the type is compared.
  switch (var.sqltype & ~1) {
    case SQL_VARYING: {
      // A varying string starts with its length as a short, and the bytes follow it.
      short length = 0;
      std::memcpy(&length, data, sizeof length);
      return Value(std::string(data + sizeof(short), static_cast<size_t>(length)));
    }
    // A fixed-length column comes at its full width, so its trailing padding is kept.
    case SQL_TEXT: return Value(std::string(data, static_cast<size_t>(var.sqllen)));
    case SQL_SHORT: {
      short v = 0;
      std::memcpy(&v, data, sizeof v);
      if (var.sqlscale == 0) return Value(int64_t{v});
      // A scaled integer is a decimal number; it goes on as text so that no digit is rounded.
      return Value(scaled(v, var.sqlscale));
    }
    case SQL_LONG: {
      ISC_LONG v = 0;
      std::memcpy(&v, data, sizeof v);
      if (var.sqlscale == 0) return Value(int64_t{v});
      return Value(scaled(v, var.sqlscale));
    }
    case SQL_INT64: {
      ISC_INT64 v = 0;
      std::memcpy(&v, data, sizeof v);
      if (var.sqlscale == 0) return Value(int64_t{v});
      return Value(scaled(v, var.sqlscale));
    }
    case SQL_FLOAT: {
      float v = 0;
      std::memcpy(&v, data, sizeof v);
      return Value(static_cast<double>(v));
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
      double v = 0;
      std::memcpy(&v, data, sizeof v);
      return Value(v);
    }
    case SQL_BOOLEAN: return Value(*data != 0);
    case SQL_TIMESTAMP: {
      ISC_TIMESTAMP ts;
      std::memcpy(&ts, data, sizeof ts);
      std::tm tm{};
      fb().isc_decode_timestamp(&ts, &tm);
      // tm counts years from 1900 and months from 0, while DateTime holds the calendar numbers.
      return Value(DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0});
    }
    case SQL_TYPE_DATE: {
      ISC_DATE d;
      std::memcpy(&d, data, sizeof d);
      std::tm tm{};
      fb().isc_decode_sql_date(&d, &tm);
      return Value(DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, 0, 0, 0, 0});
    }
    case SQL_TYPE_TIME: {
      ISC_TIME t;
      std::memcpy(&t, data, sizeof t);
      std::tm tm{};
      fb().isc_decode_sql_time(&t, &tm);
      // A time of day has no date to make a DateTime of, so it stays text; fractions of a second
      // are dropped.
      return Value(fmt::format("{:02d}:{:02d}:{:02d}", tm.tm_hour, tm.tm_min, tm.tm_sec));
    }
    case SQL_BLOB: return Value(blobText);
    case SQL_NULL: return Value(std::monostate{});
    default: return ErrUnreadableValue;
  }
}

// On the session thread, which blob contents also need: the next batch of rows.
void fetchBatch(Session& s) {
  // Fills the batch until it is full, the rows end or something fails. A failure is stored in
  // batch.end instead of being returned, next to the rows already gathered.
  s.batch.clear();
  const auto n = static_cast<size_t>(s.out->sqld);
  while (!s.batch.full()) {
    ISC_STATUS rc = fb().isc_dsql_fetch(s.status, &s.stmt, SQL_DIALECT_V6, s.out.get());
    // The fetch call answers 100 when the cursor has no more rows; other nonzero results are
    // errors.
    if (rc == 100) {
      s.batch.atEnd = true;
      return;
    }
    if (rc != 0) {
      s.batch.end = util::Error("fetch failed");
      return;
    }
    std::vector<Value> values(n);
    for (size_t i = 0; i < n; ++i) {
      const XSQLVAR& v = s.out->sqlvar[i];
      if ((v.sqltype & 1) && *v.sqlind < 0) continue;  // NULL stays the empty value
      // Emptied for each column, so that one blob's text never runs into the next.
      s.blob.clear();
      // The column buffer holds just the blob's id; the contents take further calls while the
      // transaction is open.
      if ((v.sqltype & ~1) == SQL_BLOB) {
        ISC_QUAD id;
        std::memcpy(&id, v.sqldata, sizeof id);
        if (auto read = readBlob(s, id, s.blob); !read) {
          s.batch.end = read;
          return;
        }
      }
      auto value = decode(v, s.blob);
      if (!value) {
        s.batch.end = value.error();
        return;
      }
      values[i] = std::move(*value);
    }
    s.batch.rows.push_back(std::move(values));
  }
}

// Reads the result of the statement held in the Session. It refers to the connection's thread
// without owning it, so it must be gone before the connection is.
class FirebirdRows : public Rows {
public:
  FirebirdRows(std::shared_ptr<Session> session, SessionThread& thread, util::Context ctx)
      : s_(std::move(session)), thread_(thread), ctx_(std::move(ctx)) {}

  util::Result<std::vector<std::string>> columns() override {
    std::vector<std::string> names;
    for (short i = 0; i < s_->out->sqld; ++i) {
      const XSQLVAR& v = s_->out->sqlvar[i];
      // The names were filled in when the statement was prepared, so no server call is needed.
      // Their length is passed because the array need not end in a zero byte.
      names.emplace_back(v.aliasname, static_cast<size_t>(v.aliasname_length));
    }
    return names;
  }

  util::Result<bool> next(std::vector<Value>& values) override {
    // Only an empty batch costs a trip to the session thread; other calls take a row already
    // fetched.
    if (s_->batch.drained()) {
      auto s = s_;
      auto fetched = thread_.run(ctx_, [s]() -> util::Status {
        fetchBatch(*s);
        return {};
      }, [s] { s->interrupt(); });
      if (!fetched) return fetched.error();
    }
    return s_->batch.take(values);
  }

  util::Status close() override {
    auto s = s_;
    return thread_.run(ctx_, [s]() -> util::Status {
      // DSQL_close ends the cursor but keeps the statement, which Session::close() drops later.
      if (fb().isc_dsql_free_statement(s->status, &s->stmt, DSQL_close) != 0) return util::Error("close failed");
      return {};
    }, [s] { s->interrupt(); });
  }

private:
  std::shared_ptr<Session> s_;
  SessionThread& thread_;
  util::Context ctx_;
};

// Owns the session thread and shares the Session with it. Each step copies s_ into its lambdas, so
// the thread does not depend on this object.
class FirebirdConnection : public Connection {
public:
  FirebirdConnection(std::shared_ptr<Session> session, std::unique_ptr<SessionThread> thread)
      : s_(std::move(session)), thread_(std::move(thread)) {}

  util::Status beginReadOnly(const util::Context& ctx) override {
    auto s = s_;
    return thread_->run(ctx, [s]() -> util::Status {
      static const char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency, isc_tpb_wait};
      if (fb().isc_start_transaction(s->status, &s->tr, 1, &s->db, static_cast<unsigned short>(sizeof tpb), tpb) != 0) {
        return util::Error("begin failed");
      }
      return {};
    }, [s] { s->interrupt(); });
  }

  util::Result<std::unique_ptr<Rows>> query(const util::Context& ctx, const std::string& sql) override {
    auto s = s_;
    // sql is captured by value because the caller's string may be gone while the thread still
    // works on it.
    auto ran = thread_->run(ctx, [s, sql]() -> util::Status {
      if (fb().isc_dsql_allocate_statement(s->status, &s->db, &s->stmt) != 0) return util::Error("allocate failed");
      // The column count is unknown before the prepare, so one slot is offered first. For five
      // columns sqld comes back as 5 against sqln 1, and a larger descriptor is then allocated and
      // described again.
      s->out.reset(allocSQLDA(1));
      if (!s->out) return util::Error("out of memory");
      if (fb().isc_dsql_prepare(s->status, &s->tr, &s->stmt, 0, sql.c_str(), SQL_DIALECT_V6, s->out.get()) != 0) {
        return util::Error("prepare failed");
      }
      if (s->out->sqld > s->out->sqln) {
        const short n = s->out->sqld;
        s->out.reset(allocSQLDA(n));
        if (!s->out) return util::Error("out of memory");
        if (fb().isc_dsql_describe(s->status, &s->stmt, SQLDA_VERSION1, s->out.get()) != 0) return util::Error("describe failed");
      }
      const auto n = static_cast<size_t>(s->out->sqld);
      // Both vectors get their final size before pointers into them are handed out; resizing them
      // later would leave sqldata and sqlind dangling.
      s->buffers.assign(n, {});
      s->nulls.assign(n, 0);
      for (size_t i = 0; i < n; ++i) {
        XSQLVAR& v = s->out->sqlvar[i];
        // A varying column needs room for its length prefix too: sqllen 20 takes 22 bytes. At
        // least one byte is allotted, so sqldata points at real storage.
        size_t size = static_cast<size_t>(v.sqllen) + ((v.sqltype & ~1) == SQL_VARYING ? sizeof(short) : 0);
        s->buffers[i].assign(size < 1 ? 1 : size, 0);
        v.sqldata = s->buffers[i].data();
        v.sqlind = &s->nulls[i];
      }
      if (fb().isc_dsql_execute(s->status, &s->tr, &s->stmt, SQL_DIALECT_V6, nullptr) != 0) return util::Error("execute failed");
      return {};
    }, [s] { s->interrupt(); });
    if (!ran) return ran.error();
    return std::unique_ptr<Rows>(std::make_unique<FirebirdRows>(s_, *thread_, ctx));
  }

  util::Status commit(const util::Context& ctx) override {
    auto s = s_;
    return thread_->run(ctx, [s]() -> util::Status {
      // A successful commit sets the handle to zero, so Session::close() has nothing left to roll
      // back.
      if (fb().isc_commit_transaction(s->status, &s->tr) != 0) return util::Error("commit failed");
      return {};
    }, [s] { s->interrupt(); });
  }

private:
  std::shared_ptr<Session> s_;
  std::unique_ptr<SessionThread> thread_;
};

class FirebirdEngine : public Engine {
public:
  util::Result<std::unique_ptr<Connection>> connect(const util::Context& ctx,
                                                    const ConnectionParameters& p) const override {
    // Must come before the first use of fb(), which dereferences the library pointer unchecked.
    if (libfbclient() == nullptr) return util::Error("client library not available");
    std::string dpb(1, static_cast<char>(isc_dpb_version1));
    // The options charset and wire_crypt must be present, as at() throws for a missing key.
    if (!addString(dpb, isc_dpb_user_name, p.user) || !addString(dpb, isc_dpb_password, p.password) ||
        !addString(dpb, isc_dpb_lc_ctype, p.options.at("charset")) ||
        !addString(dpb, isc_dpb_config, p.options.at("wire_crypt") == "true" ? "WireCrypt = Required" : "")) {
      return util::Error("credentials too long for the client");
    }
    dpb += static_cast<char>(isc_dpb_connect_timeout);
    // The time-out is a clumplet as well: tag, length 4, then the integer's bytes, 08 00 00 00 on
    // a little-endian machine.
    dpb += static_cast<char>(4);
    const int32_t seconds = 8;
    dpb.append(reinterpret_cast<const char*>(&seconds), sizeof seconds);

    auto s = std::make_shared<Session>();
    // The clean-up is handed over before the attach begins, so a failed attach is covered by it
    // too.
    auto thread = SessionThread::start([s] { s->close(); });
    if (!thread) return thread.error();
    auto target = std::make_shared<std::string>("inet://" + p.address + "/" + p.database);
    // No interrupt is passed, since there is no database handle to cancel on until the attach
    // returns.
    auto ran = (*thread)->run(ctx, [s, target, dpb]() -> util::Status {
      // The buffer's length fits a short: at most 1 + 3 * 257 for the strings, 22 for the config
      // entry and 6 for the time-out, 800 bytes in all.
      if (fb().isc_attach_database(s->status, 0, target->c_str(), &s->db, static_cast<short>(dpb.size()), dpb.data()) != 0) {
        return util::Error("attach failed");
      }
      return {};
    });
    if (!ran) return ran.error();
    return std::unique_ptr<Connection>(std::make_unique<FirebirdConnection>(s, std::move(*thread)));
  }
};

}  // namespace

const Engine& firebirdEngine() {
  static const FirebirdEngine engine;
  return engine;
}

}  // namespace importdata::database
