// Query parameters decoded as a form: percent escapes, "+" for a space. A pair with a malformed escape
// or a ";" is dropped and the rest of the query still counts.
#include <boost/url/encoding_opts.hpp>
#include <boost/url/pct_string_view.hpp>

#include "http/message.h"

namespace http {
namespace {

std::optional<std::string> formDecode(std::string_view raw) {
  auto checked = boost::urls::make_pct_string_view(raw);
  if (!checked) return std::nullopt;
  boost::urls::encoding_opts options;
  options.space_as_plus = true;
  return checked->decode(options);
}

bool keyMatches(std::string_view rawKey, std::string_view key) {
  if (rawKey.find_first_of("%+") == std::string_view::npos) return rawKey == key;
  auto decoded = formDecode(rawKey);
  return decoded && *decoded == key;
}

}  // namespace

std::optional<std::string> percentDecode(std::string_view raw) {
  auto checked = boost::urls::make_pct_string_view(raw);
  if (!checked) return std::nullopt;
  return checked->decode();
}

std::optional<std::string> Request::queryValue(std::string_view key) const {
  std::string_view rest = rawQuery;
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    auto eq = pair.find('=');
    std::string_view rawKey = pair.substr(0, eq);
    std::string_view rawValue = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
    // A pair whose key does not decode is dropped even if another spelling of it matches.
    if (!keyMatches(rawKey, key)) continue;
    if (auto value = formDecode(rawValue)) return value;
  }
  return std::nullopt;
}

}  // namespace http
