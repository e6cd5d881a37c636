#pragma once
// The log: one line per event on standard error, "YYYY/MM/DD HH:MM:SS message", local time, no levels.
#include <fmt/format.h>

#include <functional>
#include <string_view>

namespace util {

void logLine(std::string_view message);

template <class... Args>
void logf(fmt::format_string<Args...> format, Args&&... args) {
  logLine(fmt::format(format, std::forward<Args>(args)...));
}

// Tests capture the log here; an empty sink restores standard error. Returns the previous sink.
using LogSink = std::function<void(std::string_view line)>;
LogSink setLogSink(LogSink sink);

}  // namespace util
