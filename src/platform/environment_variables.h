#pragma once
// Setting the process's own environment, for client libraries configured only through it.
#include <string>

namespace platform {

// Sets name to value for this process and what it starts. Call it before other threads read the
// environment, or once only: the first change leaves the original table in place for readers.
bool setEnvironmentVariable(const std::string& name, const std::string& value);

}  // namespace platform
