#pragma once
// Dates in HTTP header fields (Last-Modified, If-Modified-Since, ...).
#include <string>
#include <string_view>

#include "util/time.h"

namespace http {

// "Mon, 02 Jan 2006 15:04:05 GMT": the instant in UTC, whole seconds.
std::string formatHTTPDate(util::Time t);

// Reads the three forms HTTP/1.1 recipients accept: the one above, the obsolete RFC 850 form
// ("Monday, 02-Jan-06 15:04:05 GMT") and asctime's ("Mon Jan  2 15:04:05 2006"). False otherwise.
bool parseHTTPDate(std::string_view text, util::Time& out);

}  // namespace http
