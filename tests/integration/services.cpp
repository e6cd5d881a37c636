/*
 * Finds the running test servers and makes loopback ports that misbehave in a known way. load()
 * turns the services file into a map, with nothing returned when the file is absent or holds no
 * matching variable, while both port helpers get their port from bindLoopback().
 */
#include "integration/services.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testing_services {

std::optional<std::map<std::string, std::string>> load() {
  const char* named = std::getenv("VANTELORA_TEST_SERVICES_ENV");
  std::ifstream in(named != nullptr ? named : "/tmp/vantelora-test-services/env");
  if (!in) return std::nullopt;
  std::map<std::string, std::string> vars;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
      auto eq = word.find('=');
      // Words without the prefix, such as a leading export, are passed over. Only the first equals
      // sign splits, so values may contain more.
      if (word.rfind("VANTELORA_TEST_", 0) == 0 && eq != std::string::npos) vars[word.substr(0, eq)] = word.substr(eq + 1);
    }
  }
  if (vars.empty()) return std::nullopt;
  return vars;
}

namespace {

// Port 0 lets the kernel pick a free one; 0 comes back if binding fails.
int bindLoopback(int fd) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 0;
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

}  // namespace

SilentServer::SilentServer() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
  port_ = bindLoopback(fd_);
  ::listen(fd_, 16);
}

SilentServer::~SilentServer() { ::close(fd_); }

int closedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int port = bindLoopback(fd);
  ::close(fd);
  return port;
}

}  // namespace testing_services
