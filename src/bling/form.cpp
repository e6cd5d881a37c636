/*
 * Turns a map of keys and values into one escaped string, used both as a URL query and as a POST
 * body.
 */
#include "bling/form.h"

#include <boost/url/encode.hpp>
#include <boost/url/encoding_opts.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

namespace bling {

std::string queryEscape(std::string_view s) {
  boost::urls::encoding_opts options;
  options.space_as_plus = true;
  return boost::urls::encode(s, boost::urls::unreserved_chars, options);
}

std::string encodeForm(const Form& form) {
  std::string out;
  for (const auto& [key, value] : form) {
    // Empty only before the first pair, since each pair adds at least its equals sign.
    if (!out.empty()) out.push_back('&');
    out += queryEscape(key);
    out.push_back('=');
    out += queryEscape(value);
  }
  return out;
}

}  // namespace bling
