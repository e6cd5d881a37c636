#pragma once
// The HTTP client the Bling client sends through (platform/http_client.h: libcurl on Linux, WinHTTP on
// Windows), held to the caller's Context. One request at a time; the connection is kept for the next one.
// A request ends at its own time-out, at the context's deadline, or at once when the context is stopped.
#include <chrono>

#include "platform/http_client.h"
#include "util/context.h"
#include "util/result.h"

namespace bling {

using HttpRequest = platform::HttpRequest;
using HttpAnswer = platform::HttpAnswer;

class HttpClient {
public:
  explicit HttpClient(std::chrono::milliseconds timeout);

  // Every status is an answer; a transport failure, the time-out and the end of ctx are errors (the
  // latter is ctx's own error, so callers tell a stop from a network failure). Only http and https
  // are spoken, and redirects are not followed.
  util::Result<HttpAnswer> send(const util::Context& ctx, const HttpRequest& request);

private:
  platform::HttpClient client_;
  std::chrono::milliseconds timeout_;
};

}  // namespace bling
