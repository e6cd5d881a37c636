#pragma once
// Files compiled into the executable (cmake/embed.cmake writes the tables).
#include <span>
#include <string_view>

namespace http {

struct EmbeddedFile {
  std::string_view name;  // path relative to the embedded folder, "/" separated: "img/terminal.webp"
  std::string_view data;
};

}  // namespace http
