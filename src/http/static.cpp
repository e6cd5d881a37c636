/*
 * Answers requests from files held in memory. The table from name to content and type is built
 * once, when the handler is made, and is only read afterwards, so handler threads share it without
 * a lock. Each request is turned into a name, looked up, checked for its method and then answered
 * with the bytes, a redirect or an error.
 */
#include "http/static.h"

#include <map>
#include <memory>

#include "util/text.h"

namespace http {

std::string_view contentTypeFor(std::string_view name) {
  static const std::map<std::string, std::string_view, std::less<>> types = {
      {".css", "text/css; charset=utf-8"},
      {".gif", "image/gif"},
      {".htm", "text/html; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".ico", "image/x-icon"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".txt", "text/plain; charset=utf-8"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
  };
  auto dot = name.rfind('.');
  // A dot in a directory name is no extension: in "v1.2/readme" the last dot has a slash after it,
  // so the type counts as unknown.
  if (dot == std::string_view::npos || name.find('/', dot) != std::string_view::npos) return "application/octet-stream";
  auto found = types.find(util::asciiLower(name.substr(dot)));
  return found == types.end() ? std::string_view("application/octet-stream") : found->second;
}

Handler staticFiles(std::span<const EmbeddedFile> files) {
  struct Entry {
    std::string_view data;
    std::string_view contentType;
  };
  // Files are found by their exact name only, so no request path can reach outside the tree.
  auto table = std::make_shared<std::map<std::string_view, Entry, std::less<>>>();
  // Keys and data are views into the files, not copies; of two equal names the first is kept.
  for (const auto& file : files) table->emplace(file.name, Entry{file.data, contentTypeFor(file.name)});

  return [table](const Request& request, Response& response) {
    std::string_view name = request.path == "/" ? std::string_view("index.html") : std::string_view(request.path);
    if (name.starts_with('/')) name.remove_prefix(1);
    auto found = table->find(name);
    if (found == table->end()) {
      response.plainText(404, "404 page not found");
      return;
    }
    if (request.method != "GET" && request.method != "HEAD") {
      response.setHeader("Allow", "GET, HEAD");
      response.plainText(405, "Method Not Allowed");
      return;
    }
    // Comes after the lookup, so the redirect is sent only when the tree has this file. The query
    // is kept: "/index.html?a=1" leads to "/?a=1".
    if (request.path == "/index.html") {
      redirect(request, response, request.rawQuery.empty() ? "/" : "/?" + request.rawQuery, 301);
      return;
    }
    response.status = 200;
    response.setHeader("Content-Type", found->second.contentType);
    if (request.method == "HEAD") {
      // The body stays empty for HEAD, so the size a GET would send is stated by hand.
      response.setHeader("Content-Length", std::to_string(found->second.data.size()));
    } else {
      response.body.assign(found->second.data);
    }
  };
}

}  // namespace http
