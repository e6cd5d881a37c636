/*
 * Reads the command line from left to right against one table, which also produces the usage text.
 * Each argument is split into a name and an optional value, looked up, and stored by assign.
 * Parsing stops at the first argument that is not a flag, and a help request or an error ends it
 * with an empty result and the exit code set.
 */
#include "host/flags.h"

#include <fmt/format.h>

#include <cstdio>
#include <string_view>

namespace host {
namespace {

// A boolean flag may stand alone; the others need a value, after "=" or as the next argument.
struct KnownFlag {
  const char* name;
  bool boolean;
  const char* help;
};

// Listed in name order, as the usage text shows them.
constexpr KnownFlag knownFlags[] = {
    {"app", false, "Windows: finish-install, remove, restart or uninstall (used by installer and shortcuts)"},
    {"console", true, "run in the foreground without installing the Windows service (development)"},
    {"service", false, "install, uninstall, start, stop, or restart the operating-system service"},
    {"service-run", true, "internal flag used by the operating-system service manager"},
};

const KnownFlag* findFlag(std::string_view name) {
  for (const auto& f : knownFlags) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

// Leaves out untouched when the text is none of the accepted spellings.
bool parseBool(std::string_view v, bool& out) {
  if (v == "1" || v == "t" || v == "T" || v == "true" || v == "TRUE" || v == "True") {
    out = true;
    return true;
  }
  if (v == "0" || v == "f" || v == "F" || v == "false" || v == "FALSE" || v == "False") {
    out = false;
    return true;
  }
  return false;
}

// Has to keep step with knownFlags: a name listed there but without a branch here would be
// accepted and its value dropped.
void assign(Flags& flags, std::string_view name, std::string value, bool boolValue) {
  if (name == "app") flags.app = std::move(value);
  else if (name == "service") flags.service = std::move(value);
  else if (name == "console") flags.console = boolValue;
  else if (name == "service-run") flags.serviceRun = boolValue;
}

}  // namespace

std::string usageText(const std::string& program) {
  std::string out = fmt::format("Usage of {}:\n", program);
  for (const auto& f : knownFlags) {
    out += fmt::format("  -{}{}\n    \t{}\n", f.name, f.boolean ? "" : " string", f.help);
  }
  return out;
}

std::optional<Flags> parseFlags(int argc, const char* const* argv, int& exitCode) {
  std::string program = argc > 0 ? argv[0] : "vantelora";
  Flags flags;
  auto fail = [&](const std::string& message) -> std::optional<Flags> {
    std::fprintf(stderr, "%s\n%s", message.c_str(), usageText(program).c_str());
    exitCode = 2;
    return std::nullopt;
  };
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // A lone "-" is shorter than two characters and so ends the flags too.
    if (arg.size() < 2 || arg[0] != '-') break;  // first non-flag argument ends the flags
    size_t dashes = arg[1] == '-' ? 2 : 1;
    if (dashes == 2 && arg.size() == 2) break;  // "--" ends the flags
    std::string_view body = arg.substr(dashes);
    // Refuses "---x" and "-=x", where no name follows the dashes.
    if (body.empty() || body[0] == '-' || body[0] == '=') return fail(fmt::format("bad flag syntax: {}", arg));
    std::string_view name = body;
    std::optional<std::string_view> value;
    // Only the first "=" splits, so "-app=a=b" gives the name "app" and the value "a=b".
    if (auto eq = body.find('='); eq != std::string_view::npos) {
      name = body.substr(0, eq);
      value = body.substr(eq + 1);
    }
    // Tested before the lookup because the help names are not in the table.
    if (name == "h" || name == "help") {
      std::fputs(usageText(program).c_str(), stderr);
      exitCode = 0;
      return std::nullopt;
    }
    const KnownFlag* known = findFlag(name);
    if (known == nullptr) return fail(fmt::format("flag provided but not defined: -{}", name));
    if (known->boolean) {
      // A boolean never takes the next argument: in "-console false" the flag becomes true and
      // "false" then ends the flags.
      bool b = true;
      if (value && !parseBool(*value, b)) {
        return fail(fmt::format("invalid boolean value \"{}\" for -{}: parse error", *value, name));
      }
      assign(flags, name, {}, b);
      continue;
    }
    if (!value) {
      if (i + 1 >= argc) return fail(fmt::format("flag needs an argument: -{}", name));
      // The next argument is taken whatever it looks like: "-app -console" sets app to "-console".
      // Advancing i keeps it from being read again as a flag.
      value = argv[++i];
    }
    assign(flags, name, std::string(*value), false);
  }
  return flags;
}

}  // namespace host
