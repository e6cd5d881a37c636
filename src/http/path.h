#pragma once
// URL path helpers shared by the router and the static files.
#include <string>
#include <string_view>

namespace http {

// The canonical form of a request path: rooted, no empty, "." or ".." segments ("/a/../b" is "/b",
// ".." never climbs above the root), a trailing slash kept.
std::string cleanPath(std::string_view path);
bool isCleanPath(std::string_view path);

// Percent-encodes a path for a Location header: everything but unreserved characters and
// "$&+,/:;=@" is escaped, so the result can never be read as another host or carry a line break.
std::string escapePath(std::string_view path);

}  // namespace http
