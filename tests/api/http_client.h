#pragma once
// A tiny blocking HTTP/1.1 client for the API tests: one connection per request, "Connection: close",
// the whole answer read until the server closes.
#include <cstdint>
#include <string>
#include <string_view>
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

// Throws std::runtime_error when the server cannot be reached or answers something that is not HTTP.
Reply send(uint16_t port, const std::string& method, const std::string& target, const std::string& body = "",
           const HeaderList& headers = {});

// The bytes as given (a head and as much of a body as a test wants) on a fresh connection, which stays open
// until the answer's status line has arrived: that line's status, 0 when none came, -1 when the server
// could not be reached.
int statusOfRawRequest(uint16_t port, const std::string& bytes);

}  // namespace api_test
