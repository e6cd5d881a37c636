/*
 * Reads the wide environment and converts between UTF-8 and UTF-16 at this boundary, for name and
 * value.
 */
#include "platform/environment.h"

#include <cstdlib>

#include "platform/utf16.h"

namespace platform {

std::optional<std::string> environmentVariable(const char* name) {
  const wchar_t* value = _wgetenv(toUTF16(name).c_str());
  if (value == nullptr) return std::nullopt;
  return toUTF8(value);
}

}  // namespace platform
