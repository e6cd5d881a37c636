#include "http/request_parser.h"

#include <algorithm>
#include <boost/beast/http/error.hpp>
#include <boost/system/errc.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/pct_string_view.hpp>
#include <limits>
#include <new>
#include <stdexcept>

#include "util/text.h"

namespace http::detail {
namespace {

namespace beast_http = boost::beast::http;

// Body bytes reserved ahead from Content-Length; a client must not make us reserve megabytes it never sends.
constexpr std::uint64_t maxReserve = 64 * 1024;

bool hasToken(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    auto comma = list.find(',');
    auto item = list.substr(0, comma);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (util::equalFoldASCII(item, token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// Splits the request-target into the decoded path and the raw query. Origin form ("/a?b") and
// absolute form ("http://host/a?b") are served; anything else is refused.
bool splitTarget(Request& request) {
  std::string_view target = request.target;
  std::string_view rawPath;
  if (target.starts_with('/')) {
    auto question = target.find('?');
    rawPath = target.substr(0, question);
    if (question != std::string_view::npos) request.rawQuery.assign(target.substr(question + 1));
  } else {
    auto url = boost::urls::parse_absolute_uri(target);
    if (!url || !url->has_authority()) return false;
    rawPath = url->encoded_path();
    request.rawQuery.assign(url->encoded_query());
    // After an authority the path is empty or rooted; anything else is a target we misread.
    if (!rawPath.empty() && !rawPath.starts_with('/')) return false;
  }
  auto checked = boost::urls::make_pct_string_view(rawPath);
  if (!checked) return false;
  request.rawPath.assign(rawPath);
  request.path = checked->decode();
  if (request.path.empty()) request.path = "/";
  return true;
}

}  // namespace

RequestParser::RequestParser(Request& out, const RequestLimits& limits) : out_(out) {
  header_limit(static_cast<std::uint32_t>(
      std::min<size_t>(limits.maxHeaderBytes, std::numeric_limits<std::uint32_t>::max())));
  body_limit(static_cast<std::uint64_t>(limits.maxBodyBytes));
  eager(true);
}

void RequestParser::on_request_impl(beast_http::verb, string_view methodText, string_view target, int version,
                                    error_code& ec) {
  storing(ec, [&] {
    out_.method.assign(methodText);
    out_.target.assign(target);
  });
  version_ = version;
}

void RequestParser::on_field_impl(beast_http::field, string_view nameText, string_view value, error_code& ec) {
  storing(ec, [&] { out_.headers.add(nameText, value); });
}

void RequestParser::admitBody(std::uint64_t limit, bool cutPastLimit) {
  if (cutPastLimit) {
    body_limit(boost::none);
    cutAt_ = limit + 1;
  } else {
    body_limit(limit);
  }
  reserveWhole_ = true;
}

void RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>& contentLength, error_code& ec) {
  if (!contentLength) return;
  // An admitted length is within a limit and a budget the server has already checked, so it is reserved
  // whole (one block, no doubling copies); otherwise only a little, since the client may never send it.
  auto reserve = reserveWhole_ ? *contentLength : std::min(*contentLength, maxReserve);
  if (cutAt_ != 0) reserve = std::min(reserve, cutAt_);
  storing(ec, [&] { out_.body.reserve(static_cast<size_t>(reserve)); });
}

size_t RequestParser::on_body_impl(string_view body, error_code& ec) { return storeBody(body, ec); }

size_t RequestParser::on_chunk_body_impl(std::uint64_t, string_view body, error_code& ec) { return storeBody(body, ec); }

size_t RequestParser::storeBody(string_view body, error_code& ec) {
  size_t take = body.size();
  if (cutAt_ != 0) take = std::min<size_t>(take, static_cast<size_t>(cutAt_) - out_.body.size());
  storing(ec, [&] { out_.body.append(body.data(), take); });
  if (ec) return 0;
  if (cutAt_ != 0 && out_.body.size() >= cutAt_) {
    cut_ = true;
    ec = boost::system::errc::make_error_code(boost::system::errc::file_too_large);
  }
  return take;
}

template <typename Store>
void RequestParser::storing(error_code& ec, Store&& store) {
  // Beast calls these from inside an I/O completion, where an escaping exception would end the process.
  try {
    store();
  } catch (const std::bad_alloc&) {
    ec = boost::system::errc::make_error_code(boost::system::errc::not_enough_memory);
  } catch (const std::length_error&) {
    ec = boost::system::errc::make_error_code(boost::system::errc::not_enough_memory);
  }
}

int checkHeader(const RequestParser& parser, Request& request) {
  auto hosts = request.headers.values("Host");
  if (hosts.size() > 1 || (hosts.empty() && parser.version() >= 11)) return 400;
  // Only chunked is understood; any other coding would leave the body's end unknown.
  auto codings = request.headers.values("Transfer-Encoding");
  if (!codings.empty() && (codings.size() > 1 || !util::equalFoldASCII(codings.front(), "chunked"))) return 501;
  auto expect = request.header("Expect");
  if (!expect.empty() && !hasToken(expect, "100-continue")) return 417;
  if (!splitTarget(request)) return 400;
  return 0;
}

bool expectsContinue(const RequestParser& parser, const Request& request) {
  return parser.version() >= 11 && !parser.is_done() && hasToken(request.header("Expect"), "100-continue");
}

int statusForReadError(const boost::system::error_code& ec) {
  if (ec == beast_http::error::header_limit) return 431;
  if (ec == beast_http::error::body_limit) return 413;
  if (ec == boost::system::errc::not_enough_memory) return 503;
  if (ec == beast_http::error::end_of_stream || ec == beast_http::error::partial_message) return 0;
  if (ec.category() == beast_http::make_error_code(beast_http::error::bad_method).category()) return 400;
  return 0;
}

}  // namespace http::detail
