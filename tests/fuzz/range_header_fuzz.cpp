// Serves a fixed content under arbitrary Range and precondition headers (one per input line: Range,
// If-Range, If-Match, If-None-Match, If-Modified-Since, If-Unmodified-Since) and checks that every answer
// is one of the expected statuses with a body that agrees with its headers. Also reads the Range line
// against a size taken from the input and checks that every range lies inside the content.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "http/content.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  static const char* const names[] = {"Range",         "If-Range",          "If-Match",
                                      "If-None-Match", "If-Modified-Since", "If-Unmodified-Since"};
  http::Request request;
  request.method = size % 2 == 0 ? "GET" : "HEAD";
  std::string_view rest = input;
  for (const char* name : names) {
    auto newline = rest.find('\n');
    request.headers.add(name, rest.substr(0, newline));
    if (newline == std::string_view::npos) break;
    rest.remove_prefix(newline + 1);
  }

  static const auto content = std::make_shared<const std::string>(std::string(1000, 'x'));
  http::Response response;
  response.setHeader("ETag", "\"v1\"");
  http::serveContent(request, response, util::Time{1715344245, 0, 0}, content);
  const std::string& body = response.sharedBody ? *response.sharedBody : response.body;
  switch (response.status) {
    case 200:
    case 206:
      if (request.method == "GET") {
        require(response.headers.get("Content-Length") == std::to_string(body.size()));
      } else {
        require(body.empty());
      }
      break;
    case 304:
    case 412:
      require(body.empty());
      break;
    case 416:
      break;
    default:
      std::abort();
  }

  uint64_t contentSize = size > 0 ? data[0] * 37u : 0;
  auto ranges = http::parseRange(request.headers.get("Range"), contentSize);
  if (ranges) {
    for (const auto& r : *ranges) require(r.length > 0 && r.start < contentSize && r.length <= contentSize - r.start);
  }
  return 0;
}
