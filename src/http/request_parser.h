#pragma once
// Reading a request with Beast's HTTP/1 parser straight into our Request. Shared by the server and by
// parseRequest (tests and fuzzing), so both read bytes the same way. Only src/http/ includes this.
#include <boost/beast/http/basic_parser.hpp>
#include <cstddef>

#include "http/message.h"

namespace http::detail {

struct RequestLimits {
  size_t maxHeaderBytes = 0;
  size_t maxBodyBytes = 0;
};

class RequestParser : public boost::beast::http::basic_parser<true> {
public:
  RequestParser(Request& out, const RequestLimits& limits);

  // 10 for HTTP/1.0, 11 for HTTP/1.1.
  int version() const { return version_; }
  // After the head, before any of the body: the body may be limit bytes long, and a declared length is
  // reserved whole. A longer one fails the read: with Beast's body_limit, or, when cutPastLimit, once
  // limit + 1 bytes are stored (cut() then tells it).
  void admitBody(std::uint64_t limit, bool cutPastLimit);
  bool cut() const { return cut_; }

private:
  using error_code = boost::system::error_code;
  using string_view = boost::beast::string_view;

  void on_request_impl(boost::beast::http::verb method, string_view methodText, string_view target, int version,
                       error_code& ec) override;
  void on_response_impl(int, string_view, int, error_code&) override {}
  void on_field_impl(boost::beast::http::field name, string_view nameText, string_view value, error_code& ec) override;
  void on_header_impl(error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>& contentLength, error_code& ec) override;
  size_t on_body_impl(string_view body, error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
  size_t on_chunk_body_impl(std::uint64_t remain, string_view body, error_code& ec) override;
  void on_finish_impl(error_code&) override {}

  // Runs store; an allocation failure becomes ec (not_enough_memory) instead of an exception.
  template <typename Store>
  void storing(error_code& ec, Store&& store);
  size_t storeBody(string_view body, error_code& ec);

  Request& out_;
  int version_ = 11;
  bool reserveWhole_ = false;
  std::uint64_t cutAt_ = 0;  // 0: no cut
  bool cut_ = false;
};

// Checks a complete header and fills Request::path and rawQuery from the target. 0 to go on reading
// the body; otherwise the status to refuse the request with, after which the connection closes.
int checkHeader(const RequestParser& parser, Request& request);

// True when the client waits for "100 Continue" before sending the body.
bool expectsContinue(const RequestParser& parser, const Request& request);

// The status to answer a failed read with (503 when memory ran out storing the request); 0 when the
// connection just closes (time-out, reset, the peer went away).
int statusForReadError(const boost::system::error_code& ec);

}  // namespace http::detail
