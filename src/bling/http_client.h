#pragma once
// The HTTP client the Bling client sends through, on libcurl. One request at a time; the connection is
// kept for the next one. A request ends at its own time-out, at the context's deadline, or at once when
// the context is stopped (a stop wakes the wait for the network instead of waiting for its next tick).
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "util/context.h"
#include "util/result.h"

namespace bling {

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

class HttpClient {
public:
  explicit HttpClient(std::chrono::milliseconds timeout);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Every status is an answer; a transport failure, the time-out and the end of ctx are errors (the
  // latter is ctx's own error, so callers tell a stop from a network failure). Only http and https
  // are spoken, and redirects are not followed.
  util::Result<HttpAnswer> send(const util::Context& ctx, const HttpRequest& request);

private:
  struct Impl;
  Impl* impl_;
  std::chrono::milliseconds timeout_;
};

}  // namespace bling
