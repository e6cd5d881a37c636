#pragma once
// Network addresses written as text: "host:port", "[::1]:port", ":port".
#include <string_view>

namespace util {

// Splits at the last colon; an IPv6 host must be in brackets. The port may be empty ("host:").
// False for a missing port, stray brackets or too many colons; host and port are then untouched.
bool splitHostPort(std::string_view address, std::string_view& host, std::string_view& port);

}  // namespace util
