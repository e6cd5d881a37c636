/*
 * Talks HTTP/1.1 to a server on this computer over plain sockets, so that tests decide the exact
 * bytes sent. Both entry points connect through connectToLoopback, write, then read in a blocking
 * loop. send() composes the request and splits the full answer into a Reply, while
 * statusOfRawRequest() forwards bytes untouched and wants only the status. No timeout is set, so a
 * server that neither answers nor closes holds the test.
 */
#include "api/http_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <stdexcept>

namespace api_test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

bool connectToLoopback(tcp::socket& socket, uint16_t port) {
  boost::system::error_code ec;
  socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
  return !ec;
}

}  // namespace

Reply send(uint16_t port, const std::string& method, const std::string& target, const std::string& body,
           const HeaderList& headers) {
  asio::io_context ioc;
  tcp::socket socket(ioc);
  if (!connectToLoopback(socket, port)) throw std::runtime_error("connect to port " + std::to_string(port));

  // The Host a browser on this computer sends, unless the test names another.
  bool hostGiven = false;
  for (const auto& header : headers) hostGiven = hostGiven || util::equalFoldASCII(header.first, "Host");
  std::string out = method + " " + target + " HTTP/1.1\r\n";
  if (!hostGiven) out += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  out += "Connection: close\r\n";
  for (const auto& [k, v] : headers) out += k + ": " + v + "\r\n";
  // An empty POST or PUT still declares a length of 0.
  if (!body.empty() || method == "POST" || method == "PUT") out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "\r\n" + body;
  // A failed write is not an error here: the server may answer and close before reading a refused body.
  boost::system::error_code unsent;
  asio::write(socket, asio::buffer(out), unsent);
  std::string in;
  char buf[16384];
  // read_some reports the bytes read even when it sets the error, and any error, including the
  // normal end of the stream, ends the loop.
  for (boost::system::error_code end; !end;) in.append(buf, socket.read_some(asio::buffer(buf), end));

  Reply reply;
  size_t headEnd = in.find("\r\n\r\n");
  // "HTTP/1.1 200" has 12 characters, with the status at offset 9.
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

int statusOfRawRequest(uint16_t port, const std::string& bytes) {
  asio::io_context ioc;
  tcp::socket socket(ioc);
  if (!connectToLoopback(socket, port)) return -1;
  boost::system::error_code unsent;
  asio::write(socket, asio::buffer(bytes), unsent);
  std::string answer;
  char chunk[512];
  // Stops at the first line break, so the connection need not close.
  for (boost::system::error_code end; !end && answer.find("\r\n") == std::string::npos;) {
    answer.append(chunk, socket.read_some(asio::buffer(chunk), end));
  }
  return answer.size() >= 12 ? std::stoi(answer.substr(9, 3)) : 0;
}

}  // namespace api_test
