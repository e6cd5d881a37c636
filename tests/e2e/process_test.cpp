// Starts the real executable and checks the roles, exit codes and the start/stop cycle.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Tests launch the built server as a child process with a filtered environment, then judge it by
// its answers, exit code, log and the SQLite file it leaves. A typical run takes a free port,
// passes it and a database path in environment variables, polls until the health endpoint answers,
// sends a signal and waits for the exit. The log is the child's standard error, read back from a
// file. The fixture gives each test its own directory for log and data, so runs start from
// nothing.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// A child and the file that takes its standard error. The struct neither kills nor reaps the child
// when it goes out of scope, so a test has to signal it and call waitExit itself.
struct Process {
  pid_t pid = -1;
  fs::path log;
};

// Builds argv and envp as null-terminated arrays of pointers into the strings of all and envCopy.
// Both vectors must be complete before the pointers are taken, since growth would move the
// strings, and must live until posix_spawn returns.
Process spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& log) {
  std::vector<std::string> all = {VANTELORA_EXE};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envCopy;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    // No display either: a message box falls back to standard error.
    if (entry.rfind("TESSALVINE_", 0) != 0 && entry.rfind("INVOCATION_ID=", 0) != 0 &&
        entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0) {
      envCopy.push_back(entry);
    }
  }
  // The test's settings come after the inherited ones. Inherited TESSALVINE_ entries were dropped
  // above, so a developer's own settings cannot compete with these.
  envCopy.insert(envCopy.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (auto& e : envCopy) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 2 of the child becomes the log. O_TRUNC empties it at each spawn, so a test that
  // reuses the path reads only the latest run.
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Process p;
  p.log = log;
  // posix_spawn returns an error number instead of setting errno, so 0 means that the child was
  // launched.
  EXPECT_EQ(posix_spawn(&p.pid, VANTELORA_EXE, &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  return p;
}

// Blocks without a time limit until the child ends, and reaps it. Death by a signal has no exit
// code and gives -1, so an expected 0 after SIGINT or SIGTERM also proves that the server handled
// the signal instead of dying from it.
int waitExit(const Process& p) {
  int status = 0;
  waitpid(p.pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened reads as empty. While the child still runs this gives what it has
// written so far, which lets a test poll the log.
std::string readAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The zeroed address asks for port 0, so the kernel picks a free one and getsockname reads it back
// in network byte order. The socket is closed again so that the child can bind the port.
uint16_t freePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// One request over a fresh connection; the raw answer, or empty when nothing listens.
std::string request(uint16_t port, const std::string& method, const std::string& path, const std::string& body = "") {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    // With Connection: close the end of the stream marks the end of the answer, so the loop below
    // needs no parsing of lengths.
    std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!body.empty()) req += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    req += "\r\n" + body;
    (void)!write(fd, req.data(), req.size());
    char buf[4096];
    // An answer may arrive in pieces. Both the server's close (0) and a reset (-1) end the loop
    // and keep what came before, so callers that need a whole answer check its last bytes.
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) answer.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return answer;
}

std::string get(uint16_t port, const std::string& path) { return request(port, "GET", path); }

// Whether the process holds file open (Linux: its descriptors under /proc).
bool holdsOpen(pid_t pid, const fs::path& file) {
  std::error_code ec;
  // The links under /proc name resolved paths, so the file is resolved too; a temporary folder
  // reached through a symlink would otherwise never match. The file must already exist for this.
  const fs::path target = fs::canonical(file, ec);
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    // A descriptor may be closed between the listing and this read. The error code keeps that from
    // throwing and ending the test.
    std::error_code gone;
    if (fs::read_symlink(fd.path(), gone) == target) return true;
  }
  return false;
}

// Tries 200 times with 25 ms between, about 5 s when connections are refused at once. The first
// answer is returned whatever its status, so callers that care look for 200 OK; an empty result
// means that nothing answered.
std::string waitForHealth(uint16_t port) {
  for (int i = 0; i < 200; ++i) {
    std::string answer = get(port, "/healthz");
    if (!answer.empty()) return answer;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return {};
}

// The directory name holds the process id and the test's name, so tests run in parallel by
// separate processes do not share a log or a database.
class ProcessTest : public testing::Test {
protected:
  void SetUp() override { dir = fs::temp_directory_path() / ("vantelora-e2e-" + std::to_string(getpid()) + "-" + testing::UnitTest::GetInstance()->current_test_info()->name()); fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(ProcessTest, ConsoleServesUntilInterruptedAndExitsZero) {
  uint16_t port = freePort();
  auto p = spawn({"-console"}, {"TESSALVINE_ADDR=127.0.0.1:" + std::to_string(port), "TESSALVINE_DATA=" + (dir / "data" / "tessalvine.db").string()}, dir / "log");
  std::string answer = waitForHealth(port);
  EXPECT_NE(answer.find("200 OK"), std::string::npos) << answer;
  EXPECT_NE(answer.find("{\"status\":\"ok\"}\n"), std::string::npos) << answer;
  // The test never makes the data folder, so the file's presence shows that the server created
  // both.
  EXPECT_TRUE(fs::exists(dir / "data" / "tessalvine.db"));
  kill(p.pid, SIGINT);
  EXPECT_EQ(waitExit(p), 0);
  // Read after the exit, so the log is complete and the absence of a line below is conclusive.
  std::string log = readAll(p.log);
  EXPECT_NE(log.find("Vantelora Servidor is starting on 127.0.0.1:" + std::to_string(port) + "; database: " + (dir / "data" / "tessalvine.db").string()), std::string::npos) << log;
  EXPECT_EQ(log.find("descoberta automatica"), std::string::npos) << "no discovery on a loopback address: " << log;
}

// Four clients keep asking for a barcode that the new, empty catalog lacks, so a whole answer is a
// 404 whose body ends in "}\n". Anything else that is not empty counts as truncated.
TEST_F(ProcessTest, StopsGracefullyUnderLoad) {
  uint16_t port = freePort();
  auto p = spawn({"-console"}, {"TESSALVINE_ADDR=127.0.0.1:" + std::to_string(port), "TESSALVINE_DATA=" + (dir / "data" / "tessalvine.db").string()}, dir / "log");
  ASSERT_FALSE(waitForHealth(port).empty());
  std::atomic<bool> stopped{false};
  std::atomic<int> answered{0}, truncated{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 4; ++i) {
    clients.emplace_back([&] {
      while (!stopped) {
        std::string answer = get(port, "/api/v1/price?barcode=789");
        if (answer.empty()) continue;  // refused: the listener is already closed
        // Every answer that starts must be whole.
        if (answer.find("HTTP/1.1 404") == 0 && answer.ends_with("}\n")) {
          ++answered;
        } else {
          ++truncated;
        }
      }
    });
  }
  // Stop once the load is under way, however long a busy machine takes to get there.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       answered.load() < 20 && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(p.pid, SIGTERM);
  EXPECT_EQ(waitExit(p), 0) << readAll(p.log);
  // Set only after the exit, so the clients keep up the load through the whole shutdown.
  stopped = true;
  for (auto& c : clients) c.join();
  EXPECT_GT(answered.load(), 0);
  EXPECT_EQ(truncated.load(), 0);
}

// A stop ends the work that requests started instead of waiting out its budget: a database preview
// that would run until its 40 s are up answers at once, and the process ends within the shutdown's
// 10 s with code 0.
TEST_F(ProcessTest, StopEndsASlowDatabasePreview) {
  // An empty file is an empty SQLite database; the query counts without end.
  const fs::path source = dir / "origem.db";
  std::ofstream(source).close();
  // The x delimiter of the later pieces is needed because the query ends in a parenthesis followed
  // by a quote, which would close a plain raw string.
  const std::string body = R"({"database":{"type":"sqlite","path":")" + source.string() +
                           R"x(","query":"SELECT count(*) FROM (WITH RECURSIVE n(i) AS )x"
                           R"x((SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT i FROM n)"}})x";
  uint16_t port = freePort();
  auto p = spawn({"-console"}, {"TESSALVINE_ADDR=127.0.0.1:" + std::to_string(port), "TESSALVINE_DATA=" + (dir / "data" / "tessalvine.db").string()}, dir / "log");
  ASSERT_FALSE(waitForHealth(port).empty());
  std::string answer;
  // The request blocks until its answer is complete, so it runs on a thread of its own. The answer
  // may be read only after the join.
  std::thread client([&] { answer = request(port, "POST", "/api/import/database/preview", body); });
  // The query runs once the server holds the source open.
  bool running = false;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       !(running = holdsOpen(p.pid, source)) && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // An ASSERT would return here with the thread still joinable, and its destructor would then
  // terminate the whole test program.
  EXPECT_TRUE(running) << "the preview never opened its source";
  kill(p.pid, SIGTERM);
  EXPECT_EQ(waitExit(p), 0) << readAll(p.log);
  client.join();
  // A search from position 0 backwards can match only at the start, so 0 means that the answer
  // begins with this status. An empty answer gives npos and fails.
  EXPECT_EQ(answer.rfind("HTTP/1.1 504", 0), 0u) << answer;
}

// The test's own listening socket occupies the port, so the child cannot listen there. The log is
// matched up to the last colon, leaving out the reason that follows.
TEST_F(ProcessTest, AddressInUseEndsWithCodeOne) {
  uint16_t port = freePort();
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  auto p = spawn({"-console"}, {"TESSALVINE_ADDR=127.0.0.1:" + std::to_string(port), "TESSALVINE_DATA=" + (dir / "db" / "t.db").string()}, dir / "log");
  EXPECT_EQ(waitExit(p), 1);
  // The port is held until the child has ended. Freed sooner, it could let the child start
  // serving, and waitExit would not return.
  close(fd);
  EXPECT_NE(readAll(p.log).find("run server: listen on 127.0.0.1:" + std::to_string(port) + ": "), std::string::npos) << readAll(p.log);
}

// Each role ends with its own code and none of them starts a server. The service is not installed
// here, and this copy is not the installed program.
TEST_F(ProcessTest, RolesAndFlagErrors) {
  // logged is a piece that standard error must contain; an empty one demands that nothing at all
  // was written.
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string logged;
  };
  const Case cases[] = {
      {{"-h"}, 0, "-service-run"},
      {{"-nope"}, 2, "flag provided but not defined: -nope"},
      {{"-app", "remove", "-service", "status", "-console"}, 2, ""},
      {{"-app=finish-install"}, 2, ""},
      {{"-service", "status", "-console"}, 1, "read service status: service is not installed\n"},
      {{"-service", "foo"}, 1, "unknown service action \"foo\"; use install, uninstall, start, stop, restart, or status\n"},
      {{}, 0, "O Vantelora ainda não está instalado neste computador."},
  };
  uint16_t port = freePort();
  for (const auto& c : cases) {
    // The label for failures takes at most two arguments: {"-service", "status", "-console"}
    // becomes "-service status".
    std::string name = c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    auto p = spawn(c.args, {"TESSALVINE_ADDR=127.0.0.1:" + std::to_string(port), "TESSALVINE_DATA=" + (dir / "db" / "t.db").string()}, dir / "log");
    EXPECT_EQ(waitExit(p), c.exitCode) << name;
    std::string log = readAll(p.log);
    if (c.logged.empty()) {
      EXPECT_EQ(log, "") << name;
    } else {
      EXPECT_NE(log.find(c.logged), std::string::npos) << name << ": " << log;
    }
  }
  // Each run was given a database path inside this folder, so its absence shows that none of them
  // got as far as creating the data folder.
  EXPECT_FALSE(fs::exists(dir / "db"));
}

// The first start writes today's copy one level above the data folder; a backup folder that cannot be
// created is logged and the server serves on.
TEST_F(ProcessTest, DailyCopyAtStart) {
  struct Case {
    bool blocked;
    std::string logged;
  };
  // The expected path stops at "tessalvine-" because the test does not fix the rest of the copy's
  // name.
  const Case cases[] = {{false, "backup gravado em " + (dir / "backup" / "tessalvine-").string()},
                        {true, "backup do banco falhou: "}};
  for (const auto& c : cases) {
    // The data folder carries over to the second case, but the backup folder has to go: the plain
    // file that blocks it cannot be created while a folder of that name stands there.
    fs::remove_all(dir / "backup");
    if (c.blocked) std::ofstream(dir / "backup") << "not a folder";
    uint16_t port = freePort();
    auto p = spawn({"-console"}, {"TESSALVINE_ADDR=127.0.0.1:" + std::to_string(port), "TESSALVINE_DATA=" + (dir / "data" / "tessalvine.db").string()}, dir / "log");
    EXPECT_NE(waitForHealth(port).find("200 OK"), std::string::npos);
    // A health answer says nothing about the copy, so the log is polled for up to 60 s.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (readAll(p.log).find(c.logged) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_NE(readAll(p.log).find(c.logged), std::string::npos) << readAll(p.log);
    EXPECT_NE(get(port, "/healthz").find("200 OK"), std::string::npos) << "still serving";
    kill(p.pid, SIGTERM);
    EXPECT_EQ(waitExit(p), 0);
    if (!c.blocked) {
      size_t copies = 0;
      // The comparison adds 1 for a .db file and 0 for anything else. A total of 1 shows that one
      // start makes one copy.
      for (const auto& entry : fs::directory_iterator(dir / "backup")) copies += entry.path().extension() == ".db";
      EXPECT_EQ(copies, 1u);
    }
  }
}

// A plain file stands where the path needs a folder, so creating the data directory fails whatever
// rights the test runs with; removed permissions would not stop root.
TEST_F(ProcessTest, UnopenableDatabaseIsFatal) {
  fs::create_directories(dir / "blocked");
  std::ofstream(dir / "blocked" / "file") << "x";
  auto p = spawn({"-console"}, {"TESSALVINE_ADDR=127.0.0.1:" + std::to_string(freePort()), "TESSALVINE_DATA=" + (dir / "blocked" / "file" / "t.db").string()}, dir / "log");
  EXPECT_EQ(waitExit(p), 1);
  EXPECT_NE(readAll(p.log).find("open catalog: create data directory: "), std::string::npos) << readAll(p.log);
}

// The first column of the first row of sql on the database at path, or "<none>".
std::string scalar(const fs::path& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string value = "<none>";
  if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW &&
        sqlite3_column_text(stmt, 0) != nullptr) {
      value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    // The text belongs to the statement, so it was copied into value first. Finalizing must come
    // before the close, which fails while a statement is open; a null statement is accepted.
    sqlite3_finalize(stmt);
  } else {
    // A failed open normally still yields a handle, which holds the message and must be closed
    // like any other.
    value = std::string("<error: ") + sqlite3_errmsg(db) + ">";
  }
  sqlite3_close(db);
  return value;
}

// A price is answered only once its lookup is committed, so a process killed in the middle of a stream of
// lookups has every answered one on disk, and a whole database. (Commits that had not been answered yet
// may be there too.)
TEST_F(ProcessTest, KilledDuringLookupsKeepsEveryAnsweredOne) {
  const fs::path db = dir / "data" / "tessalvine.db";
  const uint16_t port = freePort();
  const std::vector<std::string> env = {"TESSALVINE_ADDR=127.0.0.1:" + std::to_string(port),
                                        "TESSALVINE_DATA=" + db.string()};
  // The first run exists to create the tables. It is stopped before the product is inserted, so
  // the test writes while no server has the database open.
  auto first = spawn({"-console"}, env, dir / "log");
  ASSERT_FALSE(waitForHealth(port).empty()) << readAll(first.log);
  kill(first.pid, SIGTERM);
  ASSERT_EQ(waitExit(first), 0);
  ASSERT_EQ(scalar(db, "INSERT INTO products VALUES ('789', 'Arroz', 10, 'un', '2026-01-01T00:00:00Z')"
                       " RETURNING barcode"),
            "789");

  auto p = spawn({"-console"}, env, dir / "log");
  ASSERT_FALSE(waitForHealth(port).empty()) << readAll(p.log);
  std::atomic<bool> stopped{false};
  std::atomic<int> found{0}, missed{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 8; ++i) {
    clients.emplace_back([&, i] {
      // Clients 0, 2, 4 and 6 ask for the known product and the others for an unknown one, so both
      // kinds of lookup are being recorded when the kill comes.
      const bool finds = i % 2 == 0;
      while (!stopped) {
        std::string answer = get(port, finds ? "/api/v1/price?barcode=789" : "/api/v1/price?barcode=000");
        if (!answer.ends_with("}\n")) continue;  // cut off by the kill: not answered
        if (answer.starts_with("HTTP/1.1 200")) ++found;
        if (answer.starts_with("HTTP/1.1 404")) ++missed;
      }
    });
  }
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       found.load() + missed.load() < 400 && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // SIGKILL cannot be caught, so no shutdown code runs. The wait that follows ensures the process
  // is gone before the database is examined; its -1 is of no interest.
  kill(p.pid, SIGKILL);
  waitExit(p);
  stopped = true;
  for (auto& c : clients) c.join();
  ASSERT_GT(found.load(), 0);

  EXPECT_EQ(scalar(db, "PRAGMA integrity_check"), "ok");
  const int history = std::stoi(scalar(db, "SELECT count(*) FROM lookup_history WHERE barcode = '789'"));
  EXPECT_GE(history, found.load());
  // The history may exceed the answers counted, but the stored total must match it exactly: 405
  // rows need a total of 405. A difference would mean that one was committed without the other.
  EXPECT_EQ(scalar(db, "SELECT value FROM settings WHERE key = 'lookup_total'"), std::to_string(history));
  // Without a row for the barcode, max gives NULL and coalesce turns it into 0, so stoi still
  // receives a number.
  EXPECT_GE(std::stoi(scalar(db, "SELECT coalesce(max(attempts), 0) FROM missed_lookups WHERE barcode = '000'")),
            missed.load());
}

}  // namespace
