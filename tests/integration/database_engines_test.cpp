// Each network engine against a real server of its kind (scripts/test-services): native values as text,
// the row limits, the time limits, and the failures that must come out as the generic messages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "importdata/database/engines.h"
#include "importdata/database/query.h"
#include "importdata/limits.h"
#include "integration/services.h"
#include "util/random.h"

namespace importdata {
namespace {

using namespace std::chrono_literals;

// Compared whole, so a refused port, a wrong password, a wrong database, a silent server and a
// certificate mismatch must all read the same to the user.
const std::string connectFailed = "nao foi possivel conectar a base de dados; verifique a origem e as credenciais";

// One server under test and the points where the engines differ; everything else in EngineTest is
// asserted alike for all of them.
struct Engine {
  std::string name;
  std::string type;
  // Ends in an underscore, because config() appends the bare name: "VANTELORA_TEST_PG_" + "HOST".
  std::string prefix;  // of the services' variables
  std::string sleep;   // a query that outlasts a short time limit
  std::string yes;     // how a true boolean column reads
  std::string no;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in Engine's
// namespace; without it a failure would print the struct's raw bytes.
void PrintTo(const Engine& engine, std::ostream* out) { *out << engine.name; }

class EngineTest : public ::testing::TestWithParam<Engine> {
protected:
  // GTEST_SKIP returns from here and the test body is then not run, so a body can count on vars_
  // being filled.
  void SetUp() override {
    auto vars = testing_services::load();
    if (!vars) GTEST_SKIP() << testing_services::skipMessage;
    vars_ = *vars;
  }

  // Gives each test a configuration of its own that works, from which it can spoil a single field.
  // A variable absent from the services file makes at() throw, which fails the test instead of
  // connecting somewhere unintended.
  DatabaseConfig config(std::string query) const {
    const std::string& p = GetParam().prefix;
    DatabaseConfig c;
    c.Type = GetParam().type;
    c.Host = vars_.at(p + "HOST");
    c.Port = std::stoi(vars_.at(p + "PORT"));
    c.Name = vars_.at(p + "DATABASE");
    c.User = vars_.at(p + "USER");
    c.Password = vars_.at(p + "PASSWORD");
    c.Query = std::move(query);
    return c;
  }

  // Leaving out the limits takes the defaults of QueryLimits; a test of one limit sets that member
  // and keeps the others.
  static util::Result<Table> run(const DatabaseConfig& c, size_t limit, QueryLimits limits = {}) {
    return Query(util::Context{}, c, limit, database::allEngines(), limits);
  }

  std::map<std::string, std::string> vars_;
};

TEST_P(EngineTest, ReadsNativeValuesAsText) {
  // The order is fixed because the rows are compared by index: 7891000055120 sorts before
  // 7891000100103.
  auto table = run(config("select codigo, nome, preco, peso, estoque, ativo, atualizado, nota from produtos order by codigo"),
                   MaxRows);
  ASSERT_TRUE(table) << table.error().text();
  std::vector<std::string> headers = {"codigo", "nome", "preco", "peso", "estoque", "ativo", "atualizado", "nota"};
  if (GetParam().type == "firebird") {  // Firebird upper-cases unquoted names
    headers = {"CODIGO", "NOME", "PRECO", "PESO", "ESTOQUE", "ATIVO", "ATUALIZADO", "NOTA"};
  }
  EXPECT_EQ(table->Headers, headers);
  ASSERT_EQ(table->Rows.size(), 2u);
  // The decimal price keeps its trailing zero (1234.50), while the floating-point weight takes the
  // short exponent form (1e-05). The empty strings are the cells without a value.
  EXPECT_EQ(table->Rows[0], (std::vector<std::string>{"7891000055120", "Café torrado", "1234.50", "1e-05", "",
                                                      GetParam().no, "", "kg"}));
  EXPECT_EQ(table->Rows[1], (std::vector<std::string>{"7891000100103", "Açúcar cristal 1kg", "4.99", "1.2345675e+06",
                                                      "12", GetParam().yes, "2024-05-01T13:45:00Z", ""}));
}

TEST_P(EngineTest, RowLimits) {
  // The table holds more than 50000 rows, as the last query of this test shows, yet a preview of
  // it must succeed.
  auto preview = run(config("SELECT n, nome FROM muitos ORDER BY n"), MaxPreviewRows);
  ASSERT_TRUE(preview) << preview.error().text();
  EXPECT_EQ(importPreview(*preview).Count, 10u);
  EXPECT_EQ(preview->Rows[9], (std::vector<std::string>{"10", "produto 10"}));

  // Exactly 50000 rows is still accepted: the limit is inclusive, and only a result beyond it is
  // refused.
  auto all = run(config("SELECT n, nome FROM muitos WHERE n <= 50000"), MaxRows);
  ASSERT_TRUE(all) << all.error().text();
  EXPECT_EQ(all->Rows.size(), 50000u);

  // Too many rows for an import is an error and not a shortened table, so nobody imports part of a
  // catalogue without knowing it.
  auto over = run(config("SELECT n, nome FROM muitos"), MaxRows);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(), "a consulta excede o limite de 50000 linhas");
}

TEST_P(EngineTest, QueryPastItsTimeLimitEnds) {
  // The limit is far below the ten seconds that the PostgreSQL and MariaDB queries sleep, so a
  // result here would mean that the limit was ignored.
  auto late = run(config(GetParam().sleep), MaxRows, QueryLimits{.query = 1500ms});
  ASSERT_FALSE(late);
  // Time can run out while the statement runs or while its rows are read, and each stage has its
  // own message, so either one is right.
  EXPECT_TRUE(late.error().text() == "a consulta SELECT falhou; confira os nomes das tabelas e colunas" ||
              late.error().text() == "ocorreu um erro ao ler o resultado da consulta")
      << late.error().text();

  // A stop of the caller ends it too.
  std::stop_source stop;
  // The pause gives the query time to get under way, so that the stop meets it running. The thread
  // joins when the test ends, before the stop source declared above it is destroyed.
  std::jthread stopper([&] {
    (void)util::Context{}.sleepFor(300ms);
    stop.request_stop();
  });
  // No time limit is passed, and the wording of the failure is left open; what counts is that the
  // stop yields no table.
  auto stopped = Query(util::Context(stop.get_token()), config(GetParam().sleep), MaxRows, database::allEngines());
  EXPECT_FALSE(stopped);

  // The connection afterwards is a fresh one, and works.
  EXPECT_TRUE(run(config("SELECT codigo FROM produtos"), MaxRows));
}

TEST_P(EngineTest, ConnectionFailuresAreGeneric) {
  // Each of the three configurations has one wrong field and is otherwise the working one, so each
  // failure has a single cause.
  auto wrongPassword = config("SELECT codigo FROM produtos");
  wrongPassword.Password = "errada";
  auto closed = config("SELECT codigo FROM produtos");
  closed.Port = testing_services::closedPort();
  auto wrongDatabase = config("SELECT codigo FROM produtos");
  wrongDatabase.Name = "outra";
  for (const auto& c : {wrongPassword, closed, wrongDatabase}) {
    auto got = run(c, MaxRows);
    // ASSERT ends the test if a connection succeeds, so error() is read only from a failed result.
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), connectFailed);
    EXPECT_EQ(got.error().text().find(vars_.at(GetParam().prefix + "PASSWORD")), std::string::npos);
  }

  // A server that accepts and never answers is given up at the connection limit.
  testing_services::SilentServer silent;
  auto stuck = config("SELECT codigo FROM produtos");
  stuck.Port = silent.port();
  // The TCP connection itself succeeds against the silent server, so the limit has to cover the
  // wait for its first reply as well.
  auto got = run(stuck, MaxRows, QueryLimits{.connect = 1s});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), connectFailed);

  // Here the connection is good and only the column is unknown, so the message must be the one
  // about the query, not the one about connecting.
  auto badQuery = run(config("SELECT nada FROM produtos"), MaxRows);
  ASSERT_FALSE(badQuery);
  EXPECT_EQ(badQuery.error().text(), "a consulta SELECT falhou; confira os nomes das tabelas e colunas");
}

// The names become part of the test names, which GoogleTest limits to letters, digits and
// underscores. Firebird's slow query joins a table of more than 50000 rows with itself, so it has
// over 2.5 billion pairs to count.
INSTANTIATE_TEST_SUITE_P(
    Servers, EngineTest,
    ::testing::Values(Engine{"PostgreSQL", "postgres", "VANTELORA_TEST_PG_", "SELECT pg_sleep(10)", "true", "false"},
                      Engine{"MariaDB", "mysql", "VANTELORA_TEST_MYSQL_", "SELECT SLEEP(10)", "1", "0"},
                      Engine{"Firebird", "firebird", "VANTELORA_TEST_FB_",
                             "SELECT count(*) FROM muitos a, muitos b", "true", "false"}),
    [](const ::testing::TestParamInfo<Engine>& p) { return p.param.name; });

// Certificates: the servers' certificate names localhost and 127.0.0.1 only, and its authority is trusted
// for the run; 127.0.0.2 reaches the same servers under a name the certificate does not carry.
class TLSTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto vars = testing_services::load();
    if (!vars) GTEST_SKIP() << testing_services::skipMessage;
    vars_ = *vars;
  }
  // Unlike the one in EngineTest, the host is the caller's choice, because the name connected to
  // is what the certificate is checked against. An empty sslMode asks for the engine's default.
  DatabaseConfig config(std::string type, std::string prefix, std::string host, std::string sslMode = "") const {
    DatabaseConfig c;
    c.Type = std::move(type);
    c.Host = std::move(host);
    c.Port = std::stoi(vars_.at(prefix + "PORT"));
    c.Name = vars_.at(prefix + "DATABASE");
    c.User = vars_.at(prefix + "USER");
    c.Password = vars_.at(prefix + "PASSWORD");
    c.SSLMode = std::move(sslMode);
    c.Query = "SELECT codigo FROM produtos";
    return c;
  }
  std::map<std::string, std::string> vars_;
};

TEST_F(TLSTest, PostgresVerifiesTheServerUnlessToldNotTo) {
  const std::string pg = "VANTELORA_TEST_PG_";
  struct Case {
    std::string host;
    std::string mode;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1", "", true},              // verify-full by default
      {"localhost", "verify-full", true},
      {"127.0.0.2", "", false},             // name not in the certificate
      {"127.0.0.2", "verify-ca", true},     // the authority alone is checked
      {"127.0.0.2", "require", true},
  };
  for (const auto& c : cases) {
    auto got = Query(util::Context{}, config("postgres", pg, c.host, c.mode), MaxRows, database::allEngines());
    EXPECT_EQ(got.has_value(), c.ok) << c.host << " " << c.mode;
    // The text is read only when a failure was both expected and met. Any other mismatch is
    // already reported by the EXPECT above, and the loop goes on to the remaining cases.
    if (!c.ok && !got) {
      EXPECT_EQ(got.error().text(), connectFailed);
    }
  }
}

TEST_F(TLSTest, MySQLRequiresAVerifiedCertificate) {
  const std::string my = "VANTELORA_TEST_MYSQL_";
  EXPECT_TRUE(Query(util::Context{}, config("mysql", my, "127.0.0.1"), MaxRows, database::allEngines()));
  EXPECT_TRUE(Query(util::Context{}, config("mysql", my, "localhost"), MaxRows, database::allEngines()));
  // No mode is given, so this shows that the name check is on without being asked for.
  auto mismatch = Query(util::Context{}, config("mysql", my, "127.0.0.2"), MaxRows, database::allEngines());
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().text(), connectFailed);

  auto tls = config("mysql", my, "127.0.0.1");
  // The server itself is asked about this session, and it would give an empty value if the session
  // were not encrypted. The version is negotiated, so both 1.2 and 1.3 are accepted.
  tls.Query = "SELECT variable_value FROM information_schema.session_status WHERE variable_name = 'Ssl_version'";
  auto got = Query(util::Context{}, tls, MaxRows, database::allEngines());
  ASSERT_TRUE(got) << got.error().text();
  ASSERT_EQ(got->Rows.size(), 1u);
  EXPECT_TRUE(got->Rows[0][0] == "TLSv1.2" || got->Rows[0][0] == "TLSv1.3") << got->Rows[0][0];
}

TEST_F(TLSTest, FirebirdWireIsEncrypted) {
  auto c = config("firebird", "VANTELORA_TEST_FB_", "127.0.0.1");
  // The context variable is text and not a boolean column, hence "TRUE" in capitals where
  // EngineTest expects "true".
  c.Query = "SELECT rdb$get_context('SYSTEM', 'WIRE_ENCRYPTED') AS cifrado FROM rdb$database";
  auto got = Query(util::Context{}, c, MaxRows, database::allEngines());
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->Rows, (std::vector<std::vector<std::string>>{{"TRUE"}}));
}

}  // namespace
}  // namespace importdata

namespace importdata {
namespace {

// SQL Server has no server on these machines: what can be checked without one is that every failure to
// reach one is the generic message, soon. A reachable server named by VANTELORA_TEST_SQLSERVER_HOST (with
// _PORT, _DATABASE, _USER, _PASSWORD) runs the rest.
DatabaseConfig sqlserver(std::string host, int port, std::string query = "SELECT 1 AS um") {
  DatabaseConfig c;
  c.Type = "sqlserver";
  c.Host = std::move(host);
  c.Port = port;
  // The login values here matter to no test: the closed port and the silent server never get as
  // far as a login, and ReachableServer replaces all three.
  c.Name = "loja";
  c.User = "leitor";
  c.Password = "s3nha";
  c.Query = std::move(query);
  return c;
}

TEST(SQLServer, UnreachableServersFailWithTheGenericMessage) {
  auto closed = Query(util::Context{}, sqlserver("127.0.0.1", testing_services::closedPort()), MaxRows,
                      database::allEngines());
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().text(), connectFailed);

  testing_services::SilentServer silent;
  // One second bounds the wait on a server that accepts the connection and then stays silent.
  auto stuck = Query(util::Context{}, sqlserver("127.0.0.1", silent.port()), MaxRows, database::allEngines(),
                     QueryLimits{.connect = std::chrono::seconds(1)});
  ASSERT_FALSE(stuck);
  EXPECT_EQ(stuck.error().text(), connectFailed);
}

// db-lib reads its configuration (TLS required, the system's trusted roots, the host name checked) from
// a folder of the process's own under the temporary directory, handed to it without a change to the
// process's environment: the folder is there while the process runs and goes with it. The test runs
// itself again, with a temporary directory of its own and db-lib's record of the configuration it read,
// as that process.
TEST(SQLServer, ConfigurationReachesDbLibWithoutTheEnvironmentAndGoesWithTheProcess) {
  namespace fs = std::filesystem;
  // Lists every entry directly inside the folder, files included, so a stray file would show up in
  // the checks too.
  auto folders = [](const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    return names;
  };
  // Only the process started further down has this variable. The branch must return before that
  // point, or each child would start another.
  if (std::getenv("VANTELORA_TEST_SQLSERVER_CHILD") != nullptr) {
    // The query has to fail, but it is here to make db-lib read its configuration, so that the
    // folder exists when it is looked for.
    ASSERT_FALSE(Query(util::Context{}, sqlserver("127.0.0.1", testing_services::closedPort()), MaxRows,
                       database::allEngines()));
    // The parent points TMPDIR at an empty folder, so the single entry must come from this
    // process.
    auto names = folders(fs::temp_directory_path());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind("vantelora-freetds-", 0), 0u) << names[0];
    // FreeTDS can also be given its configuration file through this variable; unset, it shows that
    // the file arrived another way.
    EXPECT_EQ(std::getenv("FREETDSCONF"), nullptr);
    return;
  }
  const fs::path dir = fs::temp_directory_path() / ("vantelora-sqlserver-" + util::randomHex(8).value());
  fs::create_directories(dir / "tmp");
  // Kept beside tmp and not inside it, where it would upset both the child's count of one entry
  // and the parent's count of none.
  const fs::path record = dir / "db-lib.log";
  // The link is resolved here because /proc/self means whichever process reads it, and in the
  // shell that would no longer be this test. The filter repeats the test's own name, so the two
  // must be renamed together.
  const std::string command = "TMPDIR='" + (dir / "tmp").string() + "' TDSDUMPCONFIG='" + record.string() +
                              "' VANTELORA_TEST_SQLSERVER_CHILD=1 '" + fs::read_symlink("/proc/self/exe").string() +
                              "' --gtest_filter=SQLServer.ConfigurationReachesDbLibWithoutTheEnvironmentAndGoesWithTheProcess"
                              " >/dev/null";
  // The child exits with 0 only if its own checks held; its output is discarded.
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(folders(dir / "tmp"), std::vector<std::string>{});
  // If the child left no record, the text is empty and the three searches below fail.
  std::ifstream in(record);
  const std::string read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(read.find("freetds.conf' set programmatically"), std::string::npos) << read;
  // The slash asks for an absolute path without fixing which one, since the place of the trusted
  // roots varies between systems.
  EXPECT_NE(read.find("cafile = /"), std::string::npos) << read;
  EXPECT_NE(read.find("check_ssl_hostname = 1"), std::string::npos) << read;
  // The checks since the folder was created are EXPECT, not ASSERT, so a failed one still reaches
  // this removal.
  fs::remove_all(dir);
}

TEST(SQLServer, ReachableServer) {
  const char* host = std::getenv("VANTELORA_TEST_SQLSERVER_HOST");
  if (host == nullptr) {
    GTEST_SKIP() << "no SQL Server here: set VANTELORA_TEST_SQLSERVER_HOST, _PORT, _DATABASE, _USER and _PASSWORD "
                    "to a reachable server whose certificate the system trusts";
  }
  // The fallback is for an unset variable only; one set to an empty string is taken as it is.
  auto env = [](const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return std::string(v != nullptr ? v : fallback);
  };
  // The row is made of constants, so any database will do. It covers a float in short form, a
  // decimal keeping its two places, a NULL read as empty text, accented text, and a time without a
  // zone that is read as UTC.
  DatabaseConfig c = sqlserver(host, std::stoi(env("VANTELORA_TEST_SQLSERVER_PORT", "1433")),
                               "SELECT CAST(12.5 AS float) AS preco, CAST(1234.50 AS decimal(10,2)) AS exato, "
                               "CAST(NULL AS int) AS nada, N'Açúcar' AS nome, "
                               "CAST('2024-05-01T13:45:00' AS datetime2) AS quando");
  c.Name = env("VANTELORA_TEST_SQLSERVER_DATABASE", "master");
  c.User = env("VANTELORA_TEST_SQLSERVER_USER", "sa");
  c.Password = env("VANTELORA_TEST_SQLSERVER_PASSWORD", "");
  auto got = Query(util::Context{}, c, MaxRows, database::allEngines());
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->Rows, (std::vector<std::vector<std::string>>{{"12.5", "1234.50", "", "Açúcar", "2024-05-01T13:45:00Z"}}));

  // Adding to the password makes it wrong whatever it was, and the query above has just worked
  // with the rest, so only the login can be at fault.
  c.Password += "-errada";
  auto wrong = Query(util::Context{}, c, MaxRows, database::allEngines());
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().text(), connectFailed);
}

}  // namespace
}  // namespace importdata
