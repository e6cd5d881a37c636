#pragma once
// The HTTP client of the ERP integration: one request at a time, the connection kept for the next one.
// libcurl, opened at first use, on POSIX systems; WinHTTP on Windows, with the system's TLS, trusted
// roots and proxy settings. Both speak only http and https and follow no redirect.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace platform {

struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;                  // sent with POST
  size_t maxBodyBytes = 0;           // the answer body is cut here and the rest left unread
};

struct HttpAnswer {
  int status = 0;
  std::string body;
};

struct HttpOutcome {
  std::optional<HttpAnswer> answer;  // every status is an answer
  std::string failure;               // else why none came: the transport's reason, the deadline, a stop
  bool timedOut = false;             // the deadline ended it
};

class HttpClient {
public:
  explicit HttpClient(std::string userAgent);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends request and reads its answer, giving up at deadline, and at once when stop is requested.
  HttpOutcome send(const HttpRequest& request, std::chrono::steady_clock::time_point deadline, std::stop_token stop);

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
