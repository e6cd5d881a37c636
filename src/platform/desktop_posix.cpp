/*
 * Hands desktop actions to helper programs: pkexec and zenity go through runCommand, whose outcome
 * is examined, while programs and xdg-open go through startDetached and are left running. The
 * probe in httpAnswers instead talks to the loopback address itself over a non-blocking socket. It
 * fixes one deadline at the start, and connecting, sending and receiving all draw on it through
 * waitFor, so a slow step leaves less time for the next.
 */
#include "platform/desktop.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>

#include "platform/command.h"

namespace platform {
namespace {

// pkexec's own exit codes: the prompt was dismissed (126) or the user is not authorised (127).
constexpr int pkexecDismissed = 126;
constexpr int pkexecNotAuthorized = 127;

// Owns one non-blocking TCP descriptor, so every early return of the probe closes it. Copying is
// deleted because two owners would close the same descriptor twice.
class Socket {
public:
  Socket() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

private:
  int fd_;
};

// Waits for events on fd until the deadline; false when it passes first.
bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // The time left is worked out again on each turn, so an interrupted poll does not restart the
    // full wait. The cast drops fractions: 0.4 ms left becomes 0 and counts as expired.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    int n = poll(&p, 1, static_cast<int>(left.count()));
    // An error or hang-up on the descriptor also makes poll return a positive count, so true means
    // only that the next socket call will not block; that call reports the failure.
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

}  // namespace

InstalledLayout installedLayout() { return {"/opt/vantelora/vantelora", "uninstall"}; }

bool isElevated() { return geteuid() == 0; }

bool relaunchElevated(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                      const std::filesystem::path& workingDirectory) {
  std::vector<std::string> argv = {"pkexec", executable.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  CommandOptions options;
  options.workingDirectory = workingDirectory;
  CommandOutcome ran = runCommand(argv, options);
  // Only pkexec's two refusals count as failure. If the elevated program itself ends with 1, the
  // result is still true, because the relaunch took place.
  return ran.started && ran.exitCode != pkexecDismissed && ran.exitCode != pkexecNotAuthorized;
}

void messageBox(std::string_view text, MessageKind kind) {
  if (environmentHas("DISPLAY") || environmentHas("WAYLAND_DISPLAY")) {
    // --no-markup: the text is shown as written, never read as markup.
    CommandOutcome shown = runCommand({"zenity", kind == MessageKind::error ? "--error" : "--info", "--no-markup",
                                       "--title=Vantelora", "--text=" + std::string(text)});
    // Once zenity has started, its exit code is ignored; standard error is the fallback for a
    // missing display or a zenity that could not be started.
    if (shown.started) return;
  }
  // A string_view need not end in a null character, so the precision bounds what is printed.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

bool openProgram(const std::filesystem::path& program) { return startDetached({program.string()}); }

// A program started from a Linux desktop gets no console of its own.
void leaveOwnConsole() {}

void openBrowser(const std::string& url) { static_cast<void>(startDetached({"xdg-open", url})); }

bool httpAnswers(std::string_view port, std::string_view path, std::chrono::milliseconds timeout) {
  uint16_t number = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
  // The whole text must be a number that fits 16 bits: "8080" passes, while "80a" stops early,
  // "70000" is out of range and an empty text has no digits.
  if (ec != std::errc() || end != port.data() + port.size()) return false;
  auto deadline = std::chrono::steady_clock::now() + timeout;

  Socket s;
  if (s.fd() < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(number);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // A non-blocking connect normally reports EINPROGRESS, and the socket becomes writable when
    // the attempt ends, whether it succeeded or not. SO_ERROR then tells the two apart.
    if (errno != EINPROGRESS || !waitFor(s.fd(), POLLOUT, deadline)) return false;
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return false;
  }
  std::string request = "GET " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::string(port) +
                        "\r\nConnection: close\r\n\r\n";
  for (size_t sent = 0; sent < request.size();) {
    if (!waitFor(s.fd(), POLLOUT, deadline)) return false;
    // The kernel may take only part of the request, hence the offset. MSG_NOSIGNAL turns a
    // connection closed by the server into an error return instead of a SIGPIPE that would end the
    // process.
    ssize_t n = send(s.fd(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  constexpr std::string_view statusStart = "HTTP/";
  std::string received;
  // The first five bytes may come in pieces, such as "HT" and then "TP/1.1", so they are gathered
  // before comparing. A connection closed earlier gives n == 0 and false.
  while (received.size() < statusStart.size()) {
    if (!waitFor(s.fd(), POLLIN, deadline)) return false;
    char buffer[64];
    ssize_t n = recv(s.fd(), buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    received.append(buffer, static_cast<size_t>(n));
  }
  return received.compare(0, statusStart.size(), statusStart) == 0;
}

}  // namespace platform
