/*
 * Brings request paths to one canonical form by walking them segment by segment: isCleanPath tells
 * whether cleanPath would leave a path unchanged, without building a string. Percent escapes are
 * not decoded here; escapePath adds them.
 */
#include "http/path.h"

#include <vector>

#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

namespace http {

bool isCleanPath(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  size_t start = 1;
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    std::string_view segment = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // Only the last segment may be empty, which is the trailing slash: "/a/" passes and "/a//b"
    // does not.
    if (slash == std::string_view::npos) return segment != "." && segment != "..";
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = slash + 1;
  }
  return true;
}

std::string cleanPath(std::string_view path) {
  std::vector<std::string_view> segments;
  size_t start = 0;
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    std::string_view segment = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  std::string out;
  for (auto segment : segments) {
    out += '/';
    out += segment;
  }
  // "/a/.." leaves no segments and becomes "/"; "/a/b/.." becomes "/a", without a slash, as the
  // input does not end in one.
  if (out.empty() || (!path.empty() && path.back() == '/')) out += '/';
  return out;
}

std::string escapePath(std::string_view path) {
  static constexpr auto kept = boost::urls::unreserved_chars + "$&+,/:;=@";
  return boost::urls::encode(path, kept);
}

}  // namespace http
