/*
 * Implements the test connection on a blocking connect and write, with reads that run
 * asynchronously so that they can time out. read() takes bytes from pending_ and calls readMore()
 * for more until a head and then its body are complete. What follows that response stays in
 * pending_ for the next read(). closedByPeer() reads the socket directly and bypasses pending_.
 */
#include "test_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "util/text.h"

namespace http::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// The socket is built on ioc and must be destroyed before it, so ioc is declared first.
struct TestConnection::Impl {
  asio::io_context ioc;
  tcp::socket socket{ioc};
};

TestConnection::TestConnection(uint16_t port) : impl_(std::make_unique<Impl>()) {
  impl_->socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
}

// Defined here because unique_ptr needs the complete Impl to delete it.
TestConnection::~TestConnection() = default;

bool TestConnection::send(std::string_view bytes) {
  boost::system::error_code ec;
  asio::write(impl_->socket, asio::buffer(bytes.data(), bytes.size()), ec);
  return !ec;
}

bool TestConnection::readMore(std::chrono::milliseconds timeout) {
  char chunk[16384];
  // would_block marks that the handler has not run; a finished read overwrites it with success or
  // an error.
  boost::system::error_code result = asio::error::would_block;
  size_t got = 0;
  impl_->socket.async_read_some(asio::buffer(chunk), [&](boost::system::error_code ec, size_t n) {
    result = ec;
    got = n;
  });
  // A context that ran out of work stays stopped, and without restart() the next run would return
  // at once.
  impl_->ioc.restart();
  impl_->ioc.run_for(timeout);
  if (result == asio::error::would_block) {
    // The handler refers to locals of this call, so it must be cancelled and run to its end before
    // the function returns.
    impl_->socket.cancel();
    impl_->ioc.restart();
    impl_->ioc.run();
    return false;
  }
  pending_.append(chunk, got);
  return !result;
}

std::optional<RawResponse> TestConnection::read(bool headRequest, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  auto remaining = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  };
  size_t headEnd;
  while ((headEnd = pending_.find("\r\n\r\n")) == std::string::npos) {
    if (remaining().count() <= 0 || !readMore(remaining())) return std::nullopt;
  }
  RawResponse response;
  std::string_view head(pending_.data(), headEnd);
  auto lineEnd = head.find("\r\n");
  std::string_view statusLine = head.substr(0, lineEnd);
  // In "HTTP/1.1 200 OK" the code starts at offset 9 and has three digits.
  response.status = std::stoi(std::string(statusLine.substr(9, 3)));
  // lineEnd is the end of the line before the one being read; it becomes npos on the last header,
  // which is still stored before the loop ends.
  while (lineEnd != std::string_view::npos) {
    head.remove_prefix(lineEnd + 2);
    lineEnd = head.find("\r\n");
    auto line = head.substr(0, lineEnd);
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    response.headers[util::asciiLower(line.substr(0, colon))] = std::string(util::trimSpace(line.substr(colon + 1)));
  }
  // head points into pending_ and is invalid from here on; the headers were copied out before.
  pending_.erase(0, headEnd + 4);
  size_t length = 0;
  // 1xx, 204 and 304 carry no body, so a Content-Length there must not make the loop below wait.
  bool bodyAllowed = response.status >= 200 && response.status != 204 && response.status != 304;
  if (!headRequest && bodyAllowed) length = std::stoul(response.header("content-length").empty() ? "0" : response.header("content-length"));
  while (pending_.size() < length) {
    if (remaining().count() <= 0 || !readMore(remaining())) return std::nullopt;
  }
  response.body = pending_.substr(0, length);
  pending_.erase(0, length);
  return response;
}

// Bytes that arrive are dropped and not added to pending_, so a later read() cannot see them. The
// deadline covers the whole loop, so a server that keeps sending cannot extend it.
bool TestConnection::closedByPeer(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    char chunk[4096];
    boost::system::error_code result = asio::error::would_block;
    impl_->socket.async_read_some(asio::buffer(chunk), [&](boost::system::error_code ec, size_t) { result = ec; });
    impl_->ioc.restart();
    impl_->ioc.run_for(left);
    if (result == asio::error::would_block) {
      impl_->socket.cancel();
      impl_->ioc.restart();
      impl_->ioc.run();
      return false;
    }
    if (result) return true;  // end of stream or reset
  }
}

std::optional<RawResponse> roundTrip(uint16_t port, std::string_view request) {
  TestConnection connection(port);
  if (!connection.send(request)) return std::nullopt;
  // A HEAD answer may announce a length without sending a body, so read() has to be told.
  return connection.read(request.starts_with("HEAD "));
}

}  // namespace http::test
