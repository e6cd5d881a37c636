#pragma once
// A tiny blocking HTTP/1.1 client for the API tests: one connection per request, "Connection: close",
// the whole answer read until the server closes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "util/text.h"

namespace api_test {

struct Reply {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first value of a header, or empty.
  std::string header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
      if (util::equalFoldASCII(k, name)) return v;
    }
    return "";
  }
  bool has(std::string_view name) const {
    for (const auto& h : headers) {
      if (util::equalFoldASCII(h.first, name)) return true;
    }
    return false;
  }
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

inline Reply send(uint16_t port, const std::string& method, const std::string& target, const std::string& body = "",
                  const HeaderList& headers = {}) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    throw std::runtime_error("connect");
  }
  std::string out = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nConnection: close\r\n";
  for (const auto& [k, v] : headers) out += k + ": " + v + "\r\n";
  if (!body.empty() || method == "POST" || method == "PUT") out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "\r\n" + body;
  for (size_t sent = 0; sent < out.size();) {
    ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may answer and close before reading a refused body
    sent += static_cast<size_t>(n);
  }
  std::string in;
  char buf[16384];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) in.append(buf, static_cast<size_t>(n));
  ::close(fd);

  Reply reply;
  size_t headEnd = in.find("\r\n\r\n");
  if (in.size() < 12 || headEnd == std::string::npos) throw std::runtime_error("bad answer: " + in);
  reply.status = std::stoi(in.substr(9, 3));
  size_t line = in.find("\r\n") + 2;
  while (line < headEnd) {
    size_t next = in.find("\r\n", line);
    std::string field = in.substr(line, next - line);
    size_t colon = field.find(':');
    reply.headers.emplace_back(field.substr(0, colon), std::string(util::trimSpace(field.substr(colon + 1))));
    line = next + 2;
  }
  reply.body = in.substr(headEnd + 4);
  return reply;
}

}  // namespace api_test
