#pragma once
// Serving an embedded file tree: "/" answers "index.html", other paths the file of that name with a
// content type chosen by its extension; GET and HEAD only. A path that names no file is not found,
// whatever the method.
#include <span>

#include "http/embedded.h"
#include "http/message.h"

namespace http {

// The files must outlive the handler (embedded files live as long as the program).
Handler staticFiles(std::span<const EmbeddedFile> files);

// The content type for a file name's extension; "application/octet-stream" when unknown.
std::string_view contentTypeFor(std::string_view name);

}  // namespace http
