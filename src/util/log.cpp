#include "util/log.h"

#include <cstdio>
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
  line.append(message);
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

}  // namespace util
