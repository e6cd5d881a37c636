/*
 * Checks how a SELECT typed by the user becomes a table of text, stage by stage. The first tests
 * take the stages apart: screening the query text, turning a configuration into connection
 * parameters, converting cells, parsing timestamps and scanning rows from a fake result. The
 * fixture then sends queries through Query against a real SQLite file, so the same rules are seen
 * working together, with row limits, time limits and refusals. The last tests cover the thread
 * that runs blocking calls, and the order in which Query applies its checks. Expected messages are
 * compared word for word, so changing a text in the code means changing it here.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "importdata/database/query.h"
#include "importdata/database/session_thread.h"
#include "importdata/database/sqlite_engine.h"
#include "importdata/limits.h"
#include "support/owner_access.h"
#include "util/random.h"

namespace importdata {
namespace {

namespace fs = std::filesystem;
using database::DateTime;
using database::Value;

// Turns success into an empty string, so one expected text per case can say both "accepted" and
// "refused with exactly this message".
std::string message(const util::Status& s) { return s ? "" : s.error().text(); }

// SELECT in either case must be followed by the end of the text, a space, a tab or a newline. A
// carriage return or an opening parenthesis does not count, so "SELECT\r\n" and "SELECT(1)" are
// refused. The size is taken after trimming: "SELECT " is 7 bytes, so 65536 - 7 filler bytes land
// exactly on the limit, while 65536 - 6 give 65537 and fail even without the outer spaces.
TEST(ValidateQuery, ScreensTheTrimmedText) {
  const std::string tooComment = "a consulta deve conter apenas um SELECT sem comentarios";
  const std::string notSelect = "somente consultas SELECT sao permitidas";
  const std::string empty = "informe uma consulta SELECT de ate 64 KB";
  struct Case {
    std::string query;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"  select codigo, nome from produtos  ", ""},
      {"SELECT", ""},
      {"SELECT\n* FROM t", ""},
      {"SELECT\t* FROM t", ""},
      {"SELECT\r\n* FROM t", notSelect},
      {"SELECT(1)", notSelect},
      {"WITH x AS (SELECT 1) SELECT * FROM x", notSelect},
      {"SELECTED", notSelect},
      {"DELETE FROM t", notSelect},
      {"SELECT name FROM t WHERE note = 'a;b'", tooComment},
      {"SELECT 1 -- x", tooComment},
      {"SELECT /* x */ 1", tooComment},
      {"SELECT 1 */", tooComment},
      {"SELECT '#'", tooComment},
      {"", empty},
      {" \n\t ", empty},
      {"SELECT " + std::string(65536 - 7, 'x'), ""},
      {"  SELECT " + std::string(65536 - 6, 'x') + "  ", empty},
  };
  // The label is cut to 60 bytes, or a failure in one of the two longest cases would print 64 KB
  // of filler.
  for (const auto& c : cases) EXPECT_EQ(message(ValidateQuery(c.query)), c.want) << c.query.substr(0, 60);
}

// The search has to follow SQL quoting to tell a keyword from data. Single quotes, double quotes
// and square brackets each hide their content, and a doubled closing mark does not end it: in
// [a]]into] the "]]" stands for one bracket, so "into" is still part of the name. After a closing
// quote the search goes on, as 'x' into y shows, and a quote left open hides the rest of the text.
TEST(ContainsSQLKeyword, FindsWholeWordsOutsideQuotesAndBrackets) {
  struct Case {
    std::string query;
    bool want;
  };
  const std::vector<Case> cases = {
      {"SELECT * INTO copia FROM produtos", true},
      {"select *\ninto copia from produtos", true},
      {"SELECT [into] FROM t", false},
      {"SELECT [a]]into] FROM t", false},
      {"SELECT 'into' AS x", false},
      {"SELECT 'it''s into' AS x", false},
      {"SELECT \"into\" FROM t", false},
      {"SELECT intox FROM t", false},
      {"SELECT $into FROM t", false},
      {"SELECT 1into FROM t", false},
      {"SELECT 'x' into y", true},
      {"SELECT 'unclosed into", false},
  };
  for (const auto& c : cases) EXPECT_EQ(containsSQLKeyword(c.query, "INTO"), c.want) << c.query;
  // Bytes of this kind join the word next to them, which is why $into, 1into and intox above are
  // not taken for INTO.
  EXPECT_TRUE(isSQLIdentifierByte('$'));
  EXPECT_TRUE(isSQLIdentifierByte('_'));
  EXPECT_FALSE(isSQLIdentifierByte(0xC3));  // bytes of non-ASCII letters end a word
}

// A configuration that openDatabase accepts for the networked types. Port and SSLMode are left
// alone, so the tests see the defaults openDatabase picks for each type.
DatabaseConfig network(std::string type, std::string query = "SELECT 1") {
  DatabaseConfig c;
  c.Type = std::move(type);
  c.Host = "db.loja";
  c.Name = "precos";
  c.User = "leitor";
  c.Password = "s3nha";
  c.Query = std::move(query);
  return c;
}

// SQLite needs a path in place of host, name, user and password, which stay unset here.
DatabaseConfig sqliteAt(std::string path, std::string query = "SELECT 1") {
  DatabaseConfig c;
  c.Type = "sqlite";
  c.Path = std::move(path);
  c.Query = std::move(query);
  return c;
}

// The type is matched after trimming and without regard to case, so " MySQL " is accepted. With no
// port given, each type gets its own: 3306, 5432, 3050 or 1433.
TEST(OpenDatabase, ConnectionParametersPerType) {
  auto mysql = openDatabase(network(" MySQL "));
  ASSERT_TRUE(mysql);
  EXPECT_EQ(mysql->kind, DatabaseKind::MySQL);
  EXPECT_EQ(mysql->address, "db.loja:3306");
  EXPECT_EQ(mysql->options.at("tls"), "tessalvine-verify");
  EXPECT_EQ(mysql->options.at("connect_timeout"), "8");
  EXPECT_EQ(mysql->options.at("read_timeout"), "30");

  auto pg = openDatabase(network("postgresql"));
  ASSERT_TRUE(pg);
  EXPECT_EQ(pg->address, "db.loja:5432");
  // The whole map is compared, so an option added by mistake fails the test as surely as a missing
  // one. With no SSLMode configured the result must be verify-full, the mode in which PostgreSQL
  // clients check both the certificate and the host name.
  EXPECT_EQ(pg->options, (std::map<std::string, std::string>{{"connect_timeout", "8"}, {"sslmode", "verify-full"}}));

  auto fb = openDatabase(network("firebird"));
  ASSERT_TRUE(fb);
  EXPECT_EQ(fb->address, "db.loja:3050");
  EXPECT_EQ(fb->options, (std::map<std::string, std::string>{{"charset", "UTF8"}, {"wire_crypt", "true"}}));

  auto ms = openDatabase(network("mssql"));
  ASSERT_TRUE(ms);
  EXPECT_EQ(ms->address, "db.loja:1433");
  // The database name travels among the options for this type, while user and password stay in
  // fields of their own, apart from the address.
  EXPECT_EQ(ms->options, (std::map<std::string, std::string>{{"applicationintent", "ReadOnly"},
                                                              {"connection timeout", "8"},
                                                              {"database", "precos"},
                                                              {"encrypt", "true"},
                                                              {"trustservercertificate", "false"}}));
  EXPECT_EQ(ms->user, "leitor");
  EXPECT_EQ(ms->password, "s3nha");

  // An IPv6 address contains colons itself, so it needs brackets to keep the port apart: "::1"
  // becomes "[::1]:3306".
  auto v6 = network("mysql");
  v6.Host = "::1";
  EXPECT_EQ(openDatabase(v6)->address, "[::1]:3306");
  // A configured port replaces the default of the type, here 6543 instead of 5432.
  auto port = network("postgres");
  port.Port = 6543;
  EXPECT_EQ(openDatabase(port)->address, "db.loja:6543");
}

// Limits are tested in pairs, the largest accepted value beside the first refused one: port 65535
// and 65536, host 253 and 254 bytes. The name limit depends on the type: Firebird takes 1024
// bytes, MySQL 128. An empty password is accepted, an empty user is not, and SSLMode must match
// exactly, so "Require" fails where "require" passes.
TEST(OpenDatabase, RefusesBadConfigurations) {
  struct Case {
    std::string name;
    DatabaseConfig config;
    bool ok;
  };
  // Starts from a configuration that is accepted and changes one field, so a refusal can be put
  // down to that field. The parameter is auto because each lambda in the table has its own type.
  auto with = [](std::string type, auto change) {
    DatabaseConfig c = network(std::move(type));
    change(c);
    return c;
  };
  const std::vector<Case> cases = {
      {"unknown type", network("oracle"), false},
      {"port 65535", with("mysql", [](auto& c) { c.Port = 65535; }), true},
      {"port 65536", with("mysql", [](auto& c) { c.Port = 65536; }), false},
      {"port -1", with("mysql", [](auto& c) { c.Port = -1; }), false},
      {"empty host", with("mysql", [](auto& c) { c.Host = "  "; }), false},
      {"host with space", with("mysql", [](auto& c) { c.Host = "db loja"; }), false},
      {"host with slash", with("mysql", [](auto& c) { c.Host = "db/loja"; }), false},
      {"host 253 bytes", with("mysql", [](auto& c) { c.Host = std::string(253, 'h'); }), true},
      {"host 254 bytes", with("mysql", [](auto& c) { c.Host = std::string(254, 'h'); }), false},
      {"firebird name 1024", with("firebird", [](auto& c) { c.Name = std::string(1024, 'n'); }), true},
      {"firebird name 1025", with("firebird", [](auto& c) { c.Name = std::string(1025, 'n'); }), false},
      {"mysql name 128", with("mysql", [](auto& c) { c.Name = std::string(128, 'n'); }), true},
      {"mysql name 129", with("mysql", [](auto& c) { c.Name = std::string(129, 'n'); }), false},
      {"blank name", with("postgres", [](auto& c) { c.Name = " "; }), false},
      {"no user", with("postgres", [](auto& c) { c.User = ""; }), false},
      {"user 257", with("postgres", [](auto& c) { c.User = std::string(257, 'u'); }), false},
      {"empty password", with("postgres", [](auto& c) { c.Password = ""; }), true},
      {"password 1025", with("postgres", [](auto& c) { c.Password = std::string(1025, 'p'); }), false},
      {"ssl require", with("postgres", [](auto& c) { c.SSLMode = "require"; }), true},
      {"ssl Require", with("postgres", [](auto& c) { c.SSLMode = "Require"; }), false},
      {"ssl prefer", with("postgres", [](auto& c) { c.SSLMode = "prefer"; }), false},
      {"sqlite without path", sqliteAt("  "), false},
  };
  for (const auto& c : cases) EXPECT_EQ(openDatabase(c.config).has_value(), c.ok) << c.name;
}

// SQLite reads "?" as the start of the parameters, "#" as the end of the path and "%41" as the
// letter A. Encoded as %3F, %23 and %25 they stay part of the file name, and "?mode=ro" added by
// openDatabase is the only parameter left. The path field keeps the plain name for use with the
// file system. Backslashes become slashes and outer spaces are trimmed.
TEST(OpenDatabase, SQLitePathCannotAddURIParameters) {
  auto p = openDatabase(sqliteAt(" /dados/a?mode=rwc#x%41\\b.db "));
  ASSERT_TRUE(p);
  const std::string root = fs::absolute("/").generic_string();  // "/", or the current drive on Windows
  EXPECT_EQ(p->path, root + "dados/a?mode=rwc#x%41/b.db");
  EXPECT_EQ(p->uri, "file:" + root + "dados/a%3Fmode=rwc%23x%2541/b.db?mode=ro");
  // A relative name is resolved against the current directory when the parameters are made, not
  // later when the file is opened.
  auto relative = openDatabase(sqliteAt("loja.db"));
  ASSERT_TRUE(relative);
  EXPECT_EQ(relative->path, (fs::current_path() / "loja.db").generic_string());
}

TEST(CellText, ConvertsNativeValues) {
  struct Case {
    Value value;
    std::string want;
  };
  const std::vector<Case> cases = {
      {std::monostate{}, ""},
      {int64_t{-42}, "-42"},
      {1234567.5, "1.2345675e+06"},
      {12.5, "12.5"},
      {100000.0, "100000"},
      {1e6, "1e+06"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1.5e-300, "1.5e-300"},
      {0.1 + 0.2, "0.30000000000000004"},
      {true, "true"},
      {false, "false"},
      {std::string("Açúcar"), "Açúcar"},
      {DateTime{2024, 5, 1, 13, 45, 0, 0}, "2024-05-01T13:45:00Z"},
      {DateTime{2024, 5, 1, 10, 45, 7, -3 * 3600}, "2024-05-01T10:45:07-03:00"},
      {DateTime{2024, 5, 1, 19, 15, 0, 5 * 3600 + 1800}, "2024-05-01T19:15:00+05:30"},
  };
  for (const auto& c : cases) {
    auto got = cellText(c.value);
    ASSERT_TRUE(got) << c.want;
    EXPECT_EQ(*got, c.want);
  }
  // The limit counts bytes and includes its own value: 16384 pass, 16385 are refused rather than
  // cut short.
  EXPECT_TRUE(cellText(std::string(MaxCellTextBytes, 'x')));
  auto tooLong = cellText(std::string(MaxCellTextBytes + 1, 'x'));
  ASSERT_FALSE(tooLong);
  EXPECT_EQ(tooLong.error().text(), "uma celula excede o limite de 16384 bytes");
}

// Timestamps that arrive as text must come out in the same form as native ones. A missing time
// means midnight, a missing offset means UTC, fractions of a second are dropped, and "-03" is read
// as a full offset of -03:00. A zero date, "infinity" or a trailing BC is no timestamp, and the
// parser says so instead of returning a wrong date.
TEST(ParseTimestamp, ServerTextForms) {
  struct Case {
    std::string text;
    std::string want;  // empty: not a timestamp
  };
  const std::vector<Case> cases = {
      {"2024-05-01 13:45:00", "2024-05-01T13:45:00Z"},
      {"2024-05-01 13:45:00.123456", "2024-05-01T13:45:00Z"},
      {"2024-05-01", "2024-05-01T00:00:00Z"},
      {"2024-05-01 10:45:00-03", "2024-05-01T10:45:00-03:00"},
      {"2024-05-01 19:15:00.5+05:30", "2024-05-01T19:15:00+05:30"},
      {"2024-05-01T13:45:00Z", "2024-05-01T13:45:00Z"},
      {"0000-00-00 00:00:00", ""},
      {"infinity", ""},
      {"2024-05-01 13:45:00 BC", ""},
  };
  for (const auto& c : cases) {
    DateTime t;
    bool ok = database::parseTimestamp(c.text, t);
    EXPECT_EQ(ok ? *cellText(t) : "", c.want) << c.text;
  }
}

// Rows handed over as given, failing where told.
class FakeRows : public database::Rows {
public:
  // Reset to make columns() fail; an empty list is a different case, a result that has no columns.
  std::optional<std::vector<std::string>> names = std::vector<std::string>{"a"};
  std::vector<std::vector<Value>> rows;
  // Returned by next() once the rows have run out. While it is unset, the result ends normally.
  std::optional<util::Error> failAtEnd;
  // Counts the rows handed over, so a test can prove how far a scan went as well as what it
  // returned.
  size_t read = 0;

  util::Result<std::vector<std::string>> columns() override {
    if (!names) return util::Error("columns");
    return *names;
  }
  // Follows the three answers scanRows must tell apart: true with a row filled in, false at the
  // end, or an error.
  util::Result<bool> next(std::vector<Value>& values) override {
    if (read == rows.size()) {
      if (failAtEnd) return *failAtEnd;
      return false;
    }
    values = rows[read++];
    return true;
  }
  util::Status close() override { return {}; }
};

// Each failure has its own message, so the user can tell a wrong query from a broken connection.
// ErrUnreadableValue is the error that selects the message about one row; another error from
// next(), such as "connection reset", gets the general one.
TEST(ScanRows, ReportsEachFailure) {
  struct Case {
    std::string name;
    FakeRows rows;
    std::string want;
  };
  // Created first and filled in afterwards, because a FakeRows must be altered field by field. The
  // loop below takes the cases by non-const reference, as reading moves the position in the rows.
  std::vector<Case> cases(6);
  cases[0] = {"no column names", {}, "nao foi possivel ler as colunas do resultado"};
  cases[0].rows.names.reset();
  cases[1] = {"no columns", {}, "a consulta deve retornar de 1 a 128 colunas"};
  cases[1].rows.names = std::vector<std::string>{};
  cases[2] = {"129 columns", {}, "a consulta deve retornar de 1 a 128 colunas"};
  cases[2].rows.names = std::vector<std::string>(129, "c");
  cases[3] = {"unreadable value", {}, "nao foi possivel ler uma linha da consulta"};
  // One good row comes before the failure, so the test also shows that rows already read are not
  // returned as a partial table.
  cases[3].rows.rows = {{int64_t{1}}};
  cases[3].rows.failAtEnd = database::ErrUnreadableValue;
  cases[4] = {"broken result", {}, "ocorreu um erro ao ler o resultado da consulta"};
  cases[4].rows.failAtEnd = util::Error("connection reset");
  cases[5] = {"long cell", {}, "uma celula excede o limite de 16384 bytes"};
  cases[5].rows.rows = {{std::string(16385, 'x')}};
  for (auto& c : cases) {
    auto got = scanRows(c.rows, MaxRows);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().text(), c.want) << c.name;
  }
}

// A preview that finds more rows than its limit succeeds with the first ones: of 20 rows, 10 are
// returned and 11 are read, the extra one being enough to know that the limit was passed.
// RowLimits below shows the same overrun as an error under MaxRows.
TEST(ScanRows, LimitStopsAPreviewAndFailsAnImport) {
  FakeRows rows;
  rows.names = std::vector<std::string>{"a", "a"};  // duplicates are allowed
  for (int i = 0; i < 20; ++i) rows.rows.push_back({int64_t{i}, std::monostate{}});
  auto preview = scanRows(rows, MaxPreviewRows);
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->Headers, (std::vector<std::string>{"a", "a"}));
  ASSERT_EQ(preview->Rows.size(), 10u);
  EXPECT_EQ(preview->Rows[9], (std::vector<std::string>{"9", ""}));
  EXPECT_EQ(rows.read, 11u);  // one past the limit, never the rest
}

// A real SQLite file in a temporary folder, opened by the adapter.
class SQLiteSourceTest : public ::testing::Test {
protected:
  // The random suffix keeps tests that run at the same time out of each other's folders. The
  // folder must exist before SQLite can create a file in it.
  SQLiteSourceTest() : dir_(fs::temp_directory_path() / ("vantelora-dbsource-" + *util::randomHex(8))) {
    fs::create_directories(dir_);
    // A name that would end the path at "#" and decode "%3F" to "?" if it were not encoded ("?" itself
    // cannot be in a Windows file name).
    path_ = dir_ / "loja#%3Fmode=rwc.db";
    // The name is given as a plain path. SQLite treats a name as a URI only when it starts with
    // "file:", so the "#" and "%3F" end up in the file name as written.
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path_.string().c_str(), &db), SQLITE_OK);
    // The recursive query fills muitos with 1 to 50001, one row more than an import may hold. The
    // blob x'6869' is the two bytes of "hi", and the NULLs stand in different columns of the two
    // products.
    const char* setup =
        "CREATE TABLE produtos (codigo TEXT, nome TEXT, preco REAL, unidade TEXT, estoque INTEGER, foto BLOB);"
        "INSERT INTO produtos VALUES ('789', 'Açúcar cristal', 1234567.5, NULL, 3, x'6869');"
        "INSERT INTO produtos VALUES ('790', 'Café', 12.9, 'kg', NULL, NULL);"
        "CREATE TABLE muitos (n INTEGER);"
        "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 50001) "
        "INSERT INTO muitos SELECT n FROM s;";
    // EXPECT is used because ASSERT returns from the function, which a constructor does not
    // permit.
    EXPECT_EQ(sqlite3_exec(db, setup, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  ~SQLiteSourceTest() override { fs::remove_all(dir_); }

  // Sends a query the whole way through Query, from screening to the finished table. Only the
  // SQLite engine is supplied; the limits keep their defaults unless a test passes its own.
  util::Result<Table> run(std::string query, size_t limit, const util::Context& ctx = {},
                          QueryLimits limits = {}) {
    engines_.sqlite = &database::sqliteEngine();
    return Query(ctx, sqliteAt(path_.string(), std::move(query)), limit,
                 engines_, limits);
  }

  fs::path dir_;
  fs::path path_;
  database::Engines engines_;
};

// Brings the conversions together: the large price gets an exponent, NULL becomes an empty cell
// and the blob comes out as its raw bytes. The outer spaces and lower-case select also show that
// the screened text is still a query the engine can run.
TEST_F(SQLiteSourceTest, ReadsNativeValuesAsText) {
  auto table = run("  select codigo, nome, preco, unidade, estoque, foto from produtos order by codigo ", MaxRows);
  ASSERT_TRUE(table) << table.error().text();
  EXPECT_EQ(table->Headers, (std::vector<std::string>{"codigo", "nome", "preco", "unidade", "estoque", "foto"}));
  ASSERT_EQ(table->Rows.size(), 2u);
  EXPECT_EQ(table->Rows[0], (std::vector<std::string>{"789", "Açúcar cristal", "1.2345675e+06", "", "3", "hi"}));
  EXPECT_EQ(table->Rows[1], (std::vector<std::string>{"790", "Café", "12.9", "kg", "", ""}));
}

// One table gives three outcomes: a preview stops quietly at 10 rows, exactly 50000 rows are
// accepted, and 50001 fail. An import is refused rather than shortened, since a cut list would
// look complete.
TEST_F(SQLiteSourceTest, RowLimits) {
  auto preview = run("SELECT n FROM muitos", MaxPreviewRows);
  ASSERT_TRUE(preview);
  EXPECT_EQ(importPreview(*preview).Count, 10u);

  auto all = run("SELECT n FROM muitos WHERE n <= 50000", MaxRows);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->Rows.size(), 50000u);

  auto over = run("SELECT n FROM muitos", MaxRows);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(), "a consulta excede o limite de 50000 linhas");
}

TEST_F(SQLiteSourceTest, Failures) {
  const std::string connect = "nao foi possivel conectar a base de dados; verifique a origem e as credenciais";
  auto failed = run("SELECT nada FROM produtos", MaxRows);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "a consulta SELECT falhou; confira os nomes das tabelas e colunas");

  // A slow query ends at the query limit; a stopped caller ends it too.
  const std::string slow = "SELECT count(*) FROM muitos a, muitos b";
  // The time runs out while the count is being worked out, after the statement itself was
  // accepted, hence the message about reading the result and not the one about table names.
  auto late = run(slow, MaxRows, {}, QueryLimits{.query = std::chrono::milliseconds(200)});
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().text(), "ocorreu um erro ao ler o resultado da consulta");
  // Stop is requested before the call, so the query starts with a context that is already
  // cancelled.
  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(run(slow, MaxRows, util::Context(stop.get_token())));

  // Read-only: a missing file is never created, whatever its name asks for.
  fs::path missing = dir_ / "nova.db?mode=rwc";
  engines_.sqlite = &database::sqliteEngine();
  auto none = Query({}, sqliteAt(missing.string()), MaxRows, engines_);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), connect);
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_FALSE(fs::exists(dir_ / "nova.db"));

  // Not a database at all.
  fs::path text = dir_ / "texto.db";
  { std::ofstream(text) << "nao sou uma base de dados, apenas texto qualquer com bytes suficientes"; }
  // SQLite looks at a file's header on first use, not on opening, yet such a file must still be
  // reported as a failed connection and not as a faulty query.
  auto notDb = Query({}, sqliteAt(text.string()), MaxRows, engines_);
  ASSERT_FALSE(notDb);
  EXPECT_EQ(notDb.error().text(), connect);
}

// The file is read and nothing more: no function that hands out the process's addresses, no PRAGMA, no
// ATTACH of another file; a path is taken whole, and one that names no regular file is never opened.
TEST_F(SQLiteSourceTest, ReadsAndDoesNothingMore) {
  const std::string refused = "a consulta SELECT falhou; confira os nomes das tabelas e colunas";
  const std::pair<const char*, bool> queries[] = {
      {"SELECT codigo FROM produtos WHERE nome LIKE 'Caf%' AND length(codigo) = 3", true},
      {"SELECT fts3_tokenizer('simple')", false},
      {"SELECT load_extension('libc.so.6')", false},
      {"SELECT * FROM pragma_table_info('produtos')", false},
  };
  for (const auto& [query, allowed] : queries) {
    auto table = run(query, MaxRows);
    EXPECT_EQ(static_cast<bool>(table), allowed) << query;
  }

  engines_.sqlite = &database::sqliteEngine();
  const fs::path pipe = dir_ / "fila.db";
  // The length 5 is needed because the literal begins with a zero byte and would otherwise be read
  // as empty. Cut at that byte, the path would name the real database and open it, so it has to be
  // refused whole.
  std::vector<std::string> paths = {path_.string() + std::string("\0.txt", 5), (dir_ / "linha\n.db").string()};
  // A pipe exists but is not a regular file, and opening one for reading waits for a writer. Where
  // the platform cannot make one, the case is left out.
  if (platform_test::makeFifo(pipe)) paths.push_back(pipe.string());
  for (const std::string& path : paths) {
    // Run apart, so that a blocked open shows as a failure rather than a hung test.
    auto answer = std::async(std::launch::async, [&] { return Query({}, sqliteAt(path), MaxRows, engines_); });
    // Both get() and the destructor of a future from std::async wait for the call, so noting the
    // failure is not enough: a blocked open must also be let go, or the test would still hang.
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the open waits on " << path;
      std::ofstream release(pipe);  // a writer lets the open go on, to the end of the file
    }
    EXPECT_FALSE(answer.get()) << path;
  }
}

// A blocked driver call cannot be killed, so its caller gives up at the deadline and leaves the
// thread behind. The test holds a call open, checks that the caller gets its answer, then lets the
// call go and checks that the cleanup happens and the count of abandoned threads returns to zero.
TEST(SessionThread, WalksAwayFromAStuckCallAndCleansUpLater) {
  std::promise<void> release;
  // The stuck call keeps its own copy of this future, as it goes on running after the session
  // object is gone.
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> cleaned;
  std::future<void> cleanedDone = cleaned.get_future();
  std::atomic<bool> interrupted{false};
  {
    // The function given to start is the cleanup. It refers to a local promise, so the test must
    // wait for it before returning.
    auto session = database::SessionThread::start([&cleaned] { cleaned.set_value(); });
    ASSERT_TRUE(session);
    EXPECT_TRUE((*session)->run({}, [] { return util::Status{}; }));  // a call that returns is waited for
    // After 50 ms run() calls the interrupt function and returns. Here that function merely sets a
    // flag, like a driver that ignores the request, so the call stays blocked.
    auto stuck = (*session)->run(util::Context{}.withTimeout(std::chrono::milliseconds(50)), [released] {
      released.wait();
      return util::Status{};
    }, [&interrupted] { interrupted = true; });
    ASSERT_FALSE(stuck);
    EXPECT_TRUE(stuck.error().is(util::ErrDeadlineExceeded));
    EXPECT_TRUE(interrupted);
    EXPECT_FALSE((*session)->run({}, [] { return util::Status{}; }));  // walked away: no more calls
    EXPECT_EQ(database::SessionThread::abandonedRunning(), 1);
  }  // the session object goes while its call still runs
  release.set_value();
  EXPECT_EQ(cleanedDone.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  // The count may fall a little after the cleanup has been signalled, so it is polled: 6000 tries
  // of 10 ms, at most about a minute.
  for (int i = 0; i < 6000 && database::SessionThread::abandonedRunning() != 0; ++i) {
    (void)util::Context{}.sleepFor(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(database::SessionThread::abandonedRunning(), 0);
}

// The message shows how far each configuration got. The query text is judged first, then SELECT
// INTO for SQL Server under either type name, then the connection. The MySQL query with INTO
// passes the screening and fails only for want of an engine, as does [into], which is a quoted
// name. A bad port gives the same connection message, so the user is not told which setting was
// wrong.
TEST(Query, ScreensBeforeConnecting) {
  database::Engines none;  // any attempt to connect would fail with the connection message
  struct Case {
    DatabaseConfig config;
    std::string want;
  };
  auto port = network("mysql");
  port.Port = 65536;
  const std::string connect = "nao foi possivel conectar a base de dados; verifique a origem e as credenciais";
  const std::vector<Case> cases = {
      {sqliteAt("x.db", "UPDATE t SET a = 1"), "somente consultas SELECT sao permitidas"},
      {network("mssql", "SELECT * INTO copia FROM produtos"), "consultas SELECT INTO nao sao permitidas no SQL Server"},
      {network(" SQLServer ", "SELECT a\ninto copia FROM produtos"), "consultas SELECT INTO nao sao permitidas no SQL Server"},
      {network("mysql", "SELECT * INTO copia FROM produtos"), connect},
      {network("mssql", "SELECT [into] FROM t"), connect},
      {port, connect},
  };
  for (const auto& c : cases) {
    auto got = Query({}, c.config, MaxRows, none);
    ASSERT_FALSE(got) << c.config.Query;
    EXPECT_EQ(got.error().text(), c.want) << c.config.Query;
  }
}

}  // namespace
}  // namespace importdata
