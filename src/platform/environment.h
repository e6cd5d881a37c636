#pragma once
// The process's environment, read as UTF-8 text like every other string of the code (Windows hands the
// C library's getenv the system code page instead).
#include <optional>
#include <string>

namespace platform {

// The variable's value; nothing when it is not set.
std::optional<std::string> environmentVariable(const char* name);

}  // namespace platform
