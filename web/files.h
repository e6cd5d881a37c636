#pragma once
// The panel's files as compiled into the executable.
#include <span>

#include "http/embedded.h"

namespace web {

std::span<const http::EmbeddedFile> embeddedFiles();

}  // namespace web
