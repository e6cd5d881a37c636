#include "util/log.h"

#include <cstdio>
#include <exception>
#include <ctime>
#include <mutex>
#include <string>
#include <utility>

#include "platform/local_time.h"

namespace util {
namespace {
std::mutex sinkMu;
LogSink sink;
}  // namespace

LogSink setLogSink(LogSink next) {
  std::lock_guard lock(sinkMu);
  return std::exchange(sink, std::move(next));
}

void logLine(std::string_view message) {
  std::time_t now = std::time(nullptr);
  std::tm local = platform::localTime(now).fields;
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line = stamp;
  // One event, one line: a value holding a line break (a file name, a database's error text) must not
  // start a line of its own that reads as another event, so every control character is written escaped.
  for (char c : message) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      line.push_back(c);
    } else if (c == '\n') {
      line.append("\\n");
    } else if (c == '\r') {
      line.append("\\r");
    } else if (c == '\t') {
      line.append("\\t");
    } else {
      line.append(fmt::format("\\x{:02x}", byte));
    }
  }
  line.push_back('\n');
  std::lock_guard lock(sinkMu);
  if (sink) {
    sink(line);
  } else {
    std::fwrite(line.data(), 1, line.size(), stderr);
    // Windows' C runtime buffers stderr when it is a file or a pipe: a line would wait for the buffer to
    // fill and be lost if the process were then ended.
    std::fflush(stderr);
  }
}

void runLoggingFailures(std::string_view task, const std::function<void()>& body) noexcept {
  try {
    body();
  } catch (const std::exception& e) {
    logf("{}: {}", task, e.what());
  } catch (...) {
    logf("{}: unknown failure", task);
  }
}

}  // namespace util
