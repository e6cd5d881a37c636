#pragma once
// Peak memory of the test process around one call, from /proc (Linux): the peak is reset first, so
// earlier tests in the same process do not count. Gives -1 where the figures cannot be read.
#include <fstream>
#include <functional>
#include <string>

namespace importdata::testing {

inline long procStatusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// Growth of the peak resident size while f runs, in MiB.
inline long peakGrowthMiB(const std::function<void()>& f) {
  {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
  }
  long before = procStatusKiB("VmRSS");
  f();
  long peak = procStatusKiB("VmHWM");
  if (before < 0 || peak < 0) return -1;
  return (peak - before) / 1024;
}

}  // namespace importdata::testing
