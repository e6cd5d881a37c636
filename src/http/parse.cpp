/*
 * Feeds the bytes to a RequestParser until it is done, fails or runs out of input, and runs
 * checkHeader once, as soon as the head is complete. The parser writes into out as it goes, so out
 * may hold partial data unless the result is complete.
 */
#include "http/parse.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>

#include "http/request_parser.h"

namespace http {

ParseResult parseRequest(std::string_view bytes, size_t maxHeaderBytes, size_t maxBodyBytes, Request& out) {
  detail::RequestParser parser(out, detail::RequestLimits{maxHeaderBytes, maxBodyBytes});
  ParseResult result;
  bool headerChecked = false;
  while (!parser.is_done()) {
    boost::system::error_code ec;
    auto used = parser.put(boost::asio::buffer(bytes.data() + result.consumed, bytes.size() - result.consumed), ec);
    result.consumed += used;
    if (ec && ec != boost::beast::http::error::need_more) {
      result.kind = ParseResult::Kind::refused;
      result.status = detail::statusForReadError(ec);
      return result;
    }
    if (!headerChecked && parser.is_header_done()) {
      headerChecked = true;
      if (int status = detail::checkHeader(parser, out)) {
        result.kind = ParseResult::Kind::refused;
        result.status = status;
        return result;
      }
    }
    // No progress means the input has run out; without this exit the loop would spin. The kind is
    // still incomplete.
    if (used == 0 && !parser.is_done()) return result;  // incomplete
  }
  result.kind = ParseResult::Kind::complete;
  result.keepAlive = parser.keep_alive();
  return result;
}

}  // namespace http
