#pragma once
// Failed credential checks counted per client address. Past maxFailures within one window, that address
// is refused until the window that began with its first failure ends; nobody else is slowed.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace httpapi {

class failureThrottle {
public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  static constexpr int maxFailures = 5;
  static constexpr std::chrono::seconds window{60};
  // Addresses remembered at once; past it the entry whose window began first is forgotten.
  static constexpr size_t maxAddresses = 10000;

  // How long the client must wait before its credentials are checked again; zero when they may be now.
  std::chrono::seconds wait(std::string_view remoteAddr);
  void failed(std::string_view remoteAddr);
  void succeeded(std::string_view remoteAddr);

  Clock clock = [] { return std::chrono::steady_clock::now(); };

private:
  struct entry {
    int failures = 0;
    std::chrono::steady_clock::time_point since;
  };

  std::mutex mu_;
  std::map<std::string, entry, std::less<>> entries_;  // by address without port
};

}  // namespace httpapi
