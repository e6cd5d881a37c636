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

// Runs body for a background task (a thread of its own): an exception that escapes it is logged with the
// task's name and goes no further, so that no failure of one task ends the process.
void runLoggingFailures(std::string_view task, const std::function<void()>& body) noexcept;

// Tests capture the log here; an empty sink restores standard error. Returns the previous sink.
using LogSink = std::function<void(std::string_view line)>;
LogSink setLogSink(LogSink sink);

}  // namespace util
