// The Windows executable at its console, end to end: a copy of Vantelora.exe in a folder of its own
// starts with -console on a loopback address, keeps its data beside itself, serves the terminals and the
// panel, imports a CSV file as the panel does, and stops at the console's Ctrl+C with exit code 0,
// leaving a sound database behind.
#include <windows.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/command.h"
#include "platform/http_client.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A port nothing listens on now: bound, read and let go.
int freePort() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  int length = sizeof address;
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  closesocket(s);
  return ntohs(address.sin_port);
}

// This process's environment without the server's own variables, with extra added, as CreateProcessW
// takes it.
std::wstring environmentBlock(const std::vector<std::wstring>& extra) {
  std::wstring block;
  wchar_t* strings = GetEnvironmentStringsW();
  for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
    if (_wcsnicmp(entry, L"TESSALVINE_", 11) != 0) block.append(entry).push_back(L'\0');
  }
  FreeEnvironmentStringsW(strings);
  for (const auto& entry : extra) block.append(entry).push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

class ConsoleServer : public testing::Test {
protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vantelora-console-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path built = platform::executablePath()->parent_path() / VANTELORA_EXE;
    fs::copy_file(built, dir / "Vantelora.exe");
    port = freePort();
    origin = "http://127.0.0.1:" + std::to_string(port);
  }
  void TearDown() override {
    if (process != nullptr) {
      TerminateProcess(process, 99);
      WaitForSingleObject(process, 10000);
      CloseHandle(process);
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  // Starts the copy at a console of this test's own, which it shares with the server. Its standard
  // streams go to a log file.
  void start() {
    FreeConsole();
    ASSERT_TRUE(AllocConsole());
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE log = CreateFileW((dir / "log").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(log, INVALID_HANDLE_VALUE);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = log;
    startup.hStdError = log;
    std::wstring command = L"\"" + (dir / "Vantelora.exe").wstring() + L"\" -console";
    std::wstring environment = environmentBlock({L"TESSALVINE_ADDR=127.0.0.1:" + std::to_wstring(port)});
    PROCESS_INFORMATION started{};
    BOOL ok = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                             environment.data(), dir.c_str(), &startup, &started);
    CloseHandle(log);
    ASSERT_TRUE(ok) << GetLastError();
    CloseHandle(started.hThread);
    process = started.hProcess;
  }

  platform::HttpOutcome call(const std::string& method, const std::string& path, std::vector<std::string> headers = {},
                             std::string body = "") {
    platform::HttpRequest request{method, origin + path, std::move(headers), std::move(body), 1 << 20};
    return http.send(request, std::chrono::steady_clock::now() + 30s, {});
  }

  bool waitForHealth() {
    for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
      auto answer = call("GET", "/healthz").answer;
      if (answer) return answer->status == 200 && answer->body == "{\"status\":\"ok\"}\n";
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  fs::path dir;
  int port = 0;
  std::string origin;
  HANDLE process = nullptr;
  platform::HttpClient http{"e2e"};
};

TEST_F(ConsoleServer, ServesImportsAndStopsAtCtrlC) {
  start();
  ASSERT_TRUE(waitForHealth()) << readAll(dir / "log");
  // A log line reaches the file when it is written, not when the process ends.
  EXPECT_NE(readAll(dir / "log").find("Vantelora Servidor is starting on"), std::string::npos);

  auto panel = call("GET", "/");
  ASSERT_TRUE(panel.answer) << panel.failure;
  EXPECT_EQ(panel.answer->status, 200);
  EXPECT_TRUE(panel.answer->body.starts_with("<!doctype html>\n<html lang=\"pt-BR\">"))
      << panel.answer->body.substr(0, 200);

  auto missing = call("GET", "/api/v1/price?barcode=7891000100103");
  ASSERT_TRUE(missing.answer) << missing.failure;
  EXPECT_EQ(missing.answer->status, 404);

  // The panel's CSV import: the file is staged, then a saved import maps its columns and runs.
  const std::string csv =
      "codigo;descricao;preco\n7891000100103;Caf\xc3\xa9 torrado 500 g;18,90\n7891000055123;Arroz 5 kg;24,5\n";
  const std::string boundary = "vantelora-e2e-boundary";
  const std::string form = "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"precos.csv\"\r\n"
                           "Content-Type: text/csv\r\n\r\n" + csv + "\r\n--" + boundary + "--\r\n";
  auto staged =
      call("POST", "/api/import/file/stage", {"Content-Type: multipart/form-data; boundary=" + boundary}, form);
  ASSERT_TRUE(staged.answer) << staged.failure;
  ASSERT_EQ(staged.answer->status, 200) << staged.answer->body;
  // {"path":"C:\\...\\data\\imports\\<hex>.csv",...}: the path stays in its JSON form for the next body.
  const std::string& body = staged.answer->body;
  const size_t from = body.find("\"path\":\"") + 8;
  const std::string path = body.substr(from, body.find('"', from) - from);
  EXPECT_NE(path.find("data\\\\imports\\\\"), std::string::npos) << body;
  const std::string profile = R"({"profile":{"name":"Tabela","source":"csv","file_path":")" + path +
                              R"(","mapping":{"barcode":0,"name":1,"price":2,"unit":-1}}})";
  auto imported = call("POST", "/api/import/profiles", {"Content-Type: application/json"}, profile);
  ASSERT_TRUE(imported.answer) << imported.failure;
  EXPECT_EQ(imported.answer->status, 200) << imported.answer->body;
  EXPECT_NE(imported.answer->body.find("\"imported\":2}"), std::string::npos) << imported.answer->body;

  auto found = call("GET", "/api/v1/price?barcode=7891000100103");
  ASSERT_TRUE(found.answer) << found.failure;
  EXPECT_EQ(found.answer->status, 200);
  EXPECT_NE(found.answer->body.find("\"formatted_price\":\"R$ 18,90\""), std::string::npos) << found.answer->body;

  // Ctrl+C reaches every process of the console: this one ignores it. (Not before the server started:
  // the server would inherit that, and Wine does not let it take Ctrl+C back.)
  ASSERT_TRUE(SetConsoleCtrlHandler(nullptr, TRUE));
  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
  ASSERT_EQ(WaitForSingleObject(process, 30000), WAIT_OBJECT_0) << "still running after Ctrl+C";
  DWORD code = 99;
  GetExitCodeProcess(process, &code);
  EXPECT_EQ(code, 0u) << readAll(dir / "log");
  const std::string log = readAll(dir / "log");
  const fs::path database = dir / "data" / "tessalvine.db";
  EXPECT_NE(log.find("Vantelora Servidor is starting on 127.0.0.1:" + std::to_string(port) + "; database: " +
                     database.string()),
            std::string::npos)
      << log;

  // The database beside the executable, whole, with the imported products.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(database.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  auto one = [db](const char* sql) {
    sqlite3_stmt* statement = nullptr;
    std::string value;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW) {
      value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    return value;
  };
  EXPECT_EQ(one("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(one("SELECT name || ' ' || price FROM products WHERE barcode = '7891000100103'"),
            "Caf\xc3\xa9 torrado 500 g 18.9");
  EXPECT_EQ(one("SELECT count(*) FROM products"), "2");
  sqlite3_close(db);
}

}  // namespace
