#pragma once
// The command line: single-dash flags in the standard style ("-flag value", "-flag=value", bare booleans).
#include <optional>
#include <string>

namespace host {

struct Flags {
  std::string service;      // -service
  bool serviceRun = false;  // -service-run
  std::string app;          // -app
  bool console = false;     // -console
};

// Parses argv. On "-h"/"-help" prints the usage and sets exitCode 0; on a flag error prints the error and the
// usage to standard error and sets exitCode 2. Arguments after the flags are ignored.
std::optional<Flags> parseFlags(int argc, const char* const* argv, int& exitCode);

std::string usageText(const std::string& program);

}  // namespace host
