#pragma once
// Texts in log lines: in double quotes with special characters escaped, as Go's %q writes them.
#include <string>
#include <string_view>

namespace util {

// Printable characters stay as they are; ", \ and the usual control characters get their short escapes
// (\n, \t, ...), other control, format and separator characters \xNN, \uNNNN or \UNNNNNNNN, and each byte
// that is not valid UTF-8 \xNN.
std::string quote(std::string_view text);

}  // namespace util
