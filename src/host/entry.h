#pragma once

namespace host {

// The whole program: parses the flags, picks the role and returns the process's exit code.
int run(int argc, const char* const* argv);

}  // namespace host
