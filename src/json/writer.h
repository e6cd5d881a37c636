#pragma once
// The writing primitives behind json::encode: each appends one JSON value to out.
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "util/time.h"

namespace json::detail {

// A JSON string: `"`, `\` and control characters escaped; "<", ">", "&", U+2028 and U+2029 as \u escapes
// so answers are safe inside HTML; each byte that is not valid UTF-8 as \ufffd.
void appendString(std::string& out, std::string_view s);
// The shortest decimal form that reads back as the same double; an exponent only when the magnitude is
// below 1e-6 or from 1e21 on ("1e-7", "1e+21"). NaN and infinities have no JSON form and are written null.
void appendDouble(std::string& out, double d);
void appendSigned(std::string& out, int64_t n);
void appendUnsigned(std::string& out, uint64_t n);
void appendTime(std::string& out, const util::Time& t);
// A dynamic value, compactly; object members in ascending order of name, as for every map.
void appendValue(std::string& out, const boost::json::value& v);

}  // namespace json::detail
