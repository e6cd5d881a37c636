/*
 * Queries SQL Server through db-lib and turns each row into Values. connect does the process-wide
 * set-up once, then logs in on a SessionThread; the query, each row fetch and the close run there
 * as further tasks, all sharing one Session. Column names and values are read on the caller's
 * thread between tasks, while the session thread waits. The rows borrow the connection's thread,
 * so they must be destroyed before the connection, whose end closes the handles.
 */
#include "importdata/database/sqlserver_engine.h"

#define MSDBLIB 1  // Microsoft's names and month numbering in db-lib's structures
#include <sybdb.h>
#include <sybfront.h>

#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "importdata/database/session_thread.h"
#include "platform/certificates.h"
#include "util/client_library.h"
#include "util/files.h"
#include "util/random.h"

namespace importdata::database {
namespace {

#define LIBSYBDB_FUNCTIONS(X)                                                                            \
  X(dbanydatecrack) X(dbclose) X(dbcmd) X(dbcolname) X(dbcoltype) X(dbconvert) X(dbdata) X(dbdatlen)     \
  X(dberrhandle) X(dbinit) X(dblogin) X(dbloginfree) X(dbmsghandle) X(dbnextrow) X(dbnumcols)            \
  X(dbresults) X(dbsetifile) X(dbsetlbool) X(dbsetlname) X(dbsetlogintime) X(dbsetlversion) X(dbsettime) \
  X(dbsqlexec) X(tdsdbopen)
PLATFORM_FUNCTION_TABLE(LibSybDB, LIBSYBDB_FUNCTIONS);

const LibSybDB* libsybdb() { return util::clientLibrary<LibSybDB>("SQL Server", {"libsybdb.so.5", "sybdb.dll"}); }
// Every call follows set-up, which fails without the library.
const LibSybDB& tds() { return *libsybdb(); }

// db-lib reports through process-wide handlers; its texts name servers and logins, so they go nowhere.
int quietError(DBPROCESS*, int, int, int, char*, char*) { return INT_CANCEL; }
int quietMessage(DBPROCESS*, DBINT, int, int, char*, char*, char*, int) { return 0; }

// The configuration file's folder: db-lib reads the file at each connection, so it stays while the
// process runs, and goes when it ends.
struct ConfigurationFolder {
  std::filesystem::path path;
  ConfigurationFolder() = default;
  // A copy's destructor would delete the folder while db-lib still needs it.
  ConfigurationFolder(const ConfigurationFolder&) = delete;
  ConfigurationFolder& operator=(const ConfigurationFolder&) = delete;
  ~ConfigurationFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

// Once per process: db-lib's set-up, its handlers and time-outs, and the configuration file that asks for
// TLS with a verified certificate. db-lib is handed the file as its interfaces file, which it reads
// first as a configuration file: the process's environment is never changed, since setting a variable
// while other threads may read the environment is a race. A failure is kept; every later use fails the
// same way.
bool setUp() {
  static ConfigurationFolder configuration;
  // Initialising a static makes concurrent first callers wait for one run, so dbinit is called
  // once and no caller sees a half-done set-up.
  static const bool ok = [] {
    if (libsybdb() == nullptr) return false;
    auto roots = platform::systemCertificateBundle();
    if (!roots) return false;
    auto token = util::randomHex(8);
    if (!token) return false;
    const auto folder = std::filesystem::temp_directory_path() / ("vantelora-freetds-" + *token);
    const auto file = folder / "freetds.conf";
    // Recorded before anything is created, so a folder left half made by a failure below is also
    // removed at exit.
    configuration.path = folder;
    if (!util::createPrivateDirectories(folder) || !util::writePrivateFile(file, freetdsConfiguration(*roots))) {
      return false;
    }
    if (tds().dbinit() == FAIL) return false;
    std::string path = file.string();
    tds().dbsetifile(path.data());  // copied by db-lib
    tds().dberrhandle(quietError);
    tds().dbmsghandle(quietMessage);
    // Both are in seconds and match the defaults in QueryLimits. They hold for the whole process,
    // so a shorter limit on one call ends the caller's wait but not the blocked db-lib call.
    tds().dbsetlogintime(8);
    tds().dbsettime(30);
    return true;
  }();
  return ok;
}

// Shared through a shared_ptr by the connection, its rows, the tasks and the clean-up, so it
// outlives a caller that walks away.
struct Session {
  LOGINREC* login = nullptr;
  DBPROCESS* db = nullptr;
  bool atEnd = false;

  void close() {
    if (db != nullptr) tds().dbclose(db);
    if (login != nullptr) tds().dbloginfree(login);
    db = nullptr;
    login = nullptr;
  }
};

// Reads one column, counted from 1, of the current row. db-lib owns the bytes behind data and may
// reuse them at the next fetch, so the value is copied out.
util::Result<Value> decode(DBPROCESS* db, int column) {
  const int type = tds().dbcoltype(db, column);
  const BYTE* data = tds().dbdata(db, column);
  const auto length = static_cast<size_t>(tds().dbdatlen(db, column));
  if (data == nullptr) return Value(std::monostate{});
  auto bytes = [&] { return std::string(reinterpret_cast<const char*>(data), length); };
  switch (type) {
    case SYBINT1: return Value(int64_t{*data});
    case SYBINT2: {
      DBSMALLINT v;
      // data is a plain byte pointer with no promised alignment, hence memcpy here and in the
      // cases below.
      std::memcpy(&v, data, sizeof v);
      return Value(int64_t{v});
    }
    case SYBINT4: {
      DBINT v;
      std::memcpy(&v, data, sizeof v);
      return Value(int64_t{v});
    }
    case SYBINT8: {
      DBBIGINT v;
      std::memcpy(&v, data, sizeof v);
      return Value(int64_t{v});
    }
    case SYBREAL: {
      DBREAL v;
      std::memcpy(&v, data, sizeof v);
      return Value(static_cast<double>(v));
    }
    case SYBFLT8: {
      DBFLT8 v;
      std::memcpy(&v, data, sizeof v);
      return Value(v);
    }
    case SYBBIT: return Value(*data != 0);
    case SYBCHAR:
    case SYBVARCHAR:
    case SYBTEXT:
    case SYBBINARY:
    case SYBVARBINARY:
    // Text is UTF-8, the charset set at login; binary columns give their raw bytes in the same
    // string form, so the result does not tell the two apart.
    case SYBIMAGE: return Value(bytes());
    case SYBDATETIME:
    case SYBDATETIME4:
    case SYBMSDATE:
    case SYBMSDATETIME2: {
      DBDATEREC2 d{};
      if (tds().dbanydatecrack(db, &d, type, data) != SUCCEED) return ErrUnreadableValue;
      // The fraction of a second is not carried over: 10:20:30.75 gives 10:20:30.
      return Value(DateTime{d.year, d.month, d.day, d.hour, d.minute, d.second, 0});
    }
    default: {
      // Exact decimals, money and the rest: their own text form.
      std::string text(64, '\0');
      // 64 bytes are enough for the longest decimal, 38 digits with a sign and a point. dbconvert
      // returns the length of the text, used below to cut off the rest of the buffer, or a
      // negative number on failure.
      DBINT n = tds().dbconvert(db, type, data, static_cast<DBINT>(length), SYBCHAR, reinterpret_cast<BYTE*>(text.data()),
                          static_cast<DBINT>(text.size()));
      if (n < 0) return ErrUnreadableValue;
      text.resize(static_cast<size_t>(n));
      return Value(std::move(text));
    }
  }
}

class SQLServerRows : public Rows {
public:
  SQLServerRows(std::shared_ptr<Session> session, SessionThread& thread, util::Context ctx)
      : s_(std::move(session)), thread_(thread), ctx_(std::move(ctx)) {}

  util::Result<std::vector<std::string>> columns() override {
    std::vector<std::string> names;
    const int n = tds().dbnumcols(s_->db);
    for (int i = 1; i <= n; ++i) {
      const char* name = tds().dbcolname(s_->db, i);
      names.emplace_back(name != nullptr ? name : "");
    }
    return names;
  }

  util::Result<bool> next(std::vector<Value>& values) override {
    if (s_->atEnd) return false;
    // The task captures its own reference, not this: after a walk-away it may finish when these
    // rows are gone.
    auto s = s_;
    auto fetched = thread_.run(ctx_, [s]() -> util::Status {
      STATUS rc = tds().dbnextrow(s->db);
      if (rc == NO_MORE_ROWS) {
        s->atEnd = true;
        return {};
      }
      if (rc != REG_ROW) return util::Error("fetch failed");
      return {};
    });
    if (!fetched) return fetched.error();
    if (s_->atEnd) return false;
    // run has returned, so the session thread is idle and the row's buffers stay valid until the
    // next dbnextrow.
    const int n = tds().dbnumcols(s_->db);
    values.resize(static_cast<size_t>(n));
    for (int i = 1; i <= n; ++i) {
      auto v = decode(s_->db, i);
      if (!v) return v.error();
      values[static_cast<size_t>(i - 1)] = std::move(*v);
    }
    return true;
  }

  util::Status close() override {
    auto s = s_;
    // Only FAIL is an error; that no results are left is the normal answer here.
    return thread_.run(ctx_, [s]() -> util::Status {
      // Further result sets would be a second statement; there is none to read.
      if (tds().dbresults(s->db) == FAIL) return util::Error("close failed");
      return {};
    });
  }

private:
  std::shared_ptr<Session> s_;
  SessionThread& thread_;
  util::Context ctx_;
};

class SQLServerConnection : public Connection {
public:
  SQLServerConnection(std::shared_ptr<Session> session, std::unique_ptr<SessionThread> thread)
      : s_(std::move(session)), thread_(std::move(thread)) {}

  // Always an error, as is commit: for this engine the caller must skip both and go straight to
  // query.
  util::Status beginReadOnly(const util::Context&) override { return util::Error("no transaction on SQL Server"); }

  util::Result<std::unique_ptr<Rows>> query(const util::Context& ctx, const std::string& sql) override {
    auto s = s_;
    // sql is copied into the task, which may outlive the caller's string. dbcmd only buffers the
    // text, dbsqlexec sends it and waits for the server, and dbresults must then succeed before
    // rows can be read. A statement without a result fails there too, since NO_MORE_RESULTS is not
    // SUCCEED.
    auto ran = thread_->run(ctx, [s, sql]() -> util::Status {
      if (tds().dbcmd(s->db, sql.c_str()) == FAIL || tds().dbsqlexec(s->db) == FAIL) return util::Error("query failed");
      if (tds().dbresults(s->db) != SUCCEED) return util::Error("no result");
      return {};
    });
    if (!ran) return ran.error();
    return std::unique_ptr<Rows>(std::make_unique<SQLServerRows>(s_, *thread_, ctx));
  }

  util::Status commit(const util::Context&) override { return util::Error("no transaction on SQL Server"); }

private:
  std::shared_ptr<Session> s_;
  std::unique_ptr<SessionThread> thread_;
};

class SQLServerEngine : public Engine {
public:
  util::Result<std::unique_ptr<Connection>> connect(const util::Context& ctx,
                                                    const ConnectionParameters& p) const override {
    if (!setUp()) return util::Error("db-lib unavailable");
    auto s = std::make_shared<Session>();
    // The clean-up holds the session itself, so the handles are closed even when the login fails
    // or ends after the caller has left.
    auto thread = SessionThread::start([s] { s->close(); });
    if (!thread) return thread.error();
    auto params = std::make_shared<ConnectionParameters>(p);
    auto ran = (*thread)->run(ctx, [s, params]() -> util::Status {
      s->login = tds().dblogin();
      if (s->login == nullptr) return util::Error("login record");
      tds().dbsetlname(s->login, params->user.c_str(), DBSETUSER);
      tds().dbsetlname(s->login, params->password.c_str(), DBSETPWD);
      tds().dbsetlname(s->login, "vantelora", DBSETAPP);
      tds().dbsetlname(s->login, "UTF-8", DBSETCHARSET);
      // The options must contain database, encrypt and applicationintent: at throws on a missing
      // key, and nothing on the session thread catches it. The two flags are compared exactly, so
      // "True" counts as false.
      tds().dbsetlname(s->login, params->options.at("database").c_str(), DBSETDBNAME);
      tds().dbsetlbool(s->login, params->options.at("encrypt") == "true", DBSETENCRYPT);
      tds().dbsetlbool(s->login, params->options.at("applicationintent") == "ReadOnly", DBSETREADONLY);
      tds().dbsetlversion(s->login, DBVERSION_74);
      const std::string server = fmt::format("{}:{}", params->host, params->port);
      // The last argument asks for Microsoft behaviour at run time, to match MSDBLIB above; with
      // 0, dbanydatecrack would count months from 0 and January would reach decode as 0.
      s->db = tds().tdsdbopen(s->login, server.c_str(), 1);
      if (s->db == nullptr) return util::Error("connect failed");
      return {};
    });
    if (!ran) return ran.error();
    return std::unique_ptr<Connection>(std::make_unique<SQLServerConnection>(s, std::move(*thread)));
  }
};

}  // namespace

// [global] covers every server, so no section per host is needed. trustedRoots is a file path
// inserted as it stands, so it must not contain a line break.
std::string freetdsConfiguration(const std::string& trustedRoots) {
  return fmt::format(
      "[global]\n"
      "\ttds version = auto\n"
      "\tencryption = require\n"
      "\tca file = {}\n"
      "\tcheck certificate hostname = yes\n",
      trustedRoots);
}

const Engine& sqlserverEngine() {
  static const SQLServerEngine engine;
  return engine;
}

}  // namespace importdata::database
