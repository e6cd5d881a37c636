#include "platform/desktop.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <shellapi.h>

#include <charconv>
#include <cstdint>
#include <string>

#include "platform/command.h"
#include "platform/utf16.h"

namespace platform {
namespace {

// Brings the dialog to the foreground: it is shown by a program started from a shortcut, with no window
// of its own.
constexpr UINT setForeground = 0x10000;

// Winsock, for as long as one probe lasts; the library counts its users.
class WinsockUse {
public:
  WinsockUse() : ok_(WSAStartup(MAKEWORD(2, 2), &data_) == 0) {}
  ~WinsockUse() {
    if (ok_) WSACleanup();
  }
  WinsockUse(const WinsockUse&) = delete;
  WinsockUse& operator=(const WinsockUse&) = delete;
  bool ok() const { return ok_; }

private:
  WSADATA data_{};
  bool ok_;
};

class Socket {
public:
  Socket() : s_(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {}
  ~Socket() {
    if (s_ != INVALID_SOCKET) closesocket(s_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  SOCKET get() const { return s_; }

private:
  SOCKET s_;
};

// Waits until the socket can be written (or read) or the deadline passes; false for the deadline and for
// a failed connection, which select reports among the exceptions.
bool waitFor(SOCKET s, bool write, std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  timeval limit{static_cast<long>(left.count() / 1'000'000), static_cast<long>(left.count() % 1'000'000)};
  fd_set ready, failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(s, &ready);
  FD_SET(s, &failed);
  int n = select(0, write ? nullptr : &ready, write ? &ready : nullptr, &failed, &limit);
  return n > 0 && FD_ISSET(s, &ready) && !FD_ISSET(s, &failed);
}

}  // namespace

InstalledLayout installedLayout() { return {"C:\\Vantelora\\Vantelora.exe", "unins000.exe"}; }

bool isElevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                  elevation.TokenIsElevated != 0;
  CloseHandle(token);
  return elevated;
}

bool relaunchElevated(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                      const std::filesystem::path& workingDirectory) {
  // The arguments are this program's own flags: spaces join them, and one that would need quoting is
  // refused rather than quoted.
  std::string parameters;
  for (const auto& argument : arguments) {
    if (argument.empty() || argument.find_first_of(" \t\"") != std::string::npos) return false;
    parameters += (parameters.empty() ? "" : " ") + argument;
  }
  const std::wstring wideParameters = toUTF16(parameters);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // The shell may finish starting the program on a thread of its own; this process ends right after.
  info.fMask = SEE_MASK_NOASYNC;
  info.lpVerb = L"runas";
  info.lpFile = executable.c_str();
  info.lpParameters = wideParameters.c_str();
  info.lpDirectory = workingDirectory.c_str();
  info.nShow = SW_SHOWNORMAL;
  return ShellExecuteExW(&info) != FALSE;
}

bool openProgram(const std::filesystem::path& program) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC;
  info.lpFile = program.c_str();
  info.nShow = SW_SHOWNORMAL;
  return ShellExecuteExW(&info) != FALSE;
}

void leaveOwnConsole() {
  DWORD processes[2];
  if (GetConsoleProcessList(processes, 2) == 1) FreeConsole();
}

void messageBox(std::string_view text, MessageKind kind) {
  const UINT icon = kind == MessageKind::error ? MB_ICONERROR : MB_ICONINFORMATION;
  MessageBoxW(nullptr, toUTF16(text).c_str(), L"Vantelora", MB_OK | icon | setForeground);
}

void openBrowser(const std::string& url) {
  static_cast<void>(startDetached({"rundll32", "url.dll,FileProtocolHandler", url}));
}

// Winsock rather than WinHTTP: WinHTTP gives each step its own time-out, and Wine's honours none of them
// while a server keeps a connection open without answering.
bool httpAnswers(std::string_view port, std::string_view path, std::chrono::milliseconds timeout) {
  uint16_t number = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
  if (ec != std::errc() || end != port.data() + port.size()) return false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;

  WinsockUse winsock;
  if (!winsock.ok()) return false;
  Socket s;
  u_long nonBlocking = 1;
  if (s.get() == INVALID_SOCKET || ioctlsocket(s.get(), FIONBIO, &nonBlocking) != 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(number);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
      (WSAGetLastError() != WSAEWOULDBLOCK || !waitFor(s.get(), true, deadline))) {
    return false;
  }
  std::string request = "GET " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::string(port) +
                        "\r\nConnection: close\r\n\r\n";
  for (size_t sent = 0; sent < request.size();) {
    if (!waitFor(s.get(), true, deadline)) return false;
    int n = send(s.get(), request.data() + sent, static_cast<int>(request.size() - sent), 0);
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  constexpr std::string_view statusStart = "HTTP/";
  std::string received;
  while (received.size() < statusStart.size()) {
    if (!waitFor(s.get(), false, deadline)) return false;
    char buffer[64];
    int n = recv(s.get(), buffer, sizeof buffer, 0);
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) continue;
    if (n <= 0) return false;
    received.append(buffer, static_cast<size_t>(n));
  }
  return received.compare(0, statusStart.size(), statusStart) == 0;
}

}  // namespace platform
