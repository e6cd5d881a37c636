#pragma once
// A raw HTTP/1.1 client over loopback for the server tests: sends exactly the bytes a test gives and
// reads answers with a time-out, so tests can speak malformed or slow HTTP.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace http::test {

struct RawResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  std::string header(const std::string& lowerName) const {
    auto found = headers.find(lowerName);
    return found == headers.end() ? std::string() : found->second;
  }
};

class TestConnection {
public:
  explicit TestConnection(uint16_t port);
  ~TestConnection();

  bool send(std::string_view bytes);
  // One response; its body is read by Content-Length (none for HEAD). nullopt when the connection
  // closed or nothing complete arrived within the time-out.
  std::optional<RawResponse> read(bool headRequest = false, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // True when the server closes the connection within the time-out (bytes still unread count as open).
  bool closedByPeer(std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
  // Appends what arrives to pending_; false on end of stream, error or time-out.
  bool readMore(std::chrono::milliseconds timeout);

  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string pending_;
};

// Sends one request on a fresh connection and reads its answer.
std::optional<RawResponse> roundTrip(uint16_t port, std::string_view request);

}  // namespace http::test
