// Arbitrary bytes read as requests on one kept-alive connection, exactly as the server reads them,
// routed through a route table with subtree patterns and the static files, and answered.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/parse.h"
#include "http/response_head.h"
#include "http/router.h"
#include "http/static.h"

namespace {

// Takes requests one by one from the front of the input, routes each and writes its response head,
// aborting when a result breaks a rule so that the fuzzer reports it. The loop ends when the input
// runs out, a request does not parse completely or the connection would not be kept.
constexpr std::array<http::EmbeddedFile, 2> files = {{{"index.html", "<p>"}, {"img/a.svg", "<svg/>"}}};

const http::Handler& routes() {
  static const http::Handler handler = [] {
    http::Router router;
    // Reads the query, a cookie and the credentials so that their decoding meets the fuzzed bytes
    // too.
    auto echo = [](const http::Request& request, http::Response& response) {
      std::string user;
      std::string password;
      request.basicAuth(user, password);
      response.body = request.queryValue("barcode").value_or("") + request.cookie("vantelora_session").value_or("") +
                      user + password;
    };
    router.handle("/healthz", echo);
    router.handle("/api/products", echo);
    router.handle("/api/products/", echo);
    router.handle("/api/missed/", echo);
    router.handle("/", http::staticFiles(files));
    return router.asHandler();
  }();
  return handler;
}

// Unlike assert, this still works in builds that define NDEBUG.
void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string head;
  while (!bytes.empty()) {
    http::Request request;
    auto result = http::parseRequest(bytes, 4096, 1 << 16, request);
    if (result.kind != http::ParseResult::Kind::complete) break;
    // Taking at least one byte guarantees that the loop ends; staying within the view keeps
    // remove_prefix defined.
    check(result.consumed > 0 && result.consumed <= bytes.size());
    check(request.path.starts_with('/'));
    http::Response response;
    routes()(request, response);
    if (response.status == 301) {
      auto location = response.headers.get("Location");
      // A redirect stays on this server: a rooted path, never "//host".
      check(location.starts_with('/') && !location.starts_with("//"));
    }
    std::string_view body = http::writeResponseHead(response, {.headRequest = request.method == "HEAD"}, head);
    // The first blank line must be the last four bytes: in a head of 100 bytes, at 96. An earlier
    // one would let a header value split the response.
    check(head.find("\r\n\r\n") == head.size() - 4);
    check(body.size() <= response.body.size());
    bytes.remove_prefix(result.consumed);
    if (!result.keepAlive) break;
  }
  return 0;
}
