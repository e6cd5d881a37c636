/*
 * Counts failed credential checks per client address in fixed windows. Callers ask wait before a
 * check and report its outcome with failed or succeeded; each call takes the mutex for its whole
 * length, but the check itself runs between calls, outside the lock.
 */
#include "httpapi/auth/throttle.h"

#include <algorithm>

#include "util/hostport.h"

namespace httpapi {
namespace {

// The client's address without its port: a new connection must not start a new count.
std::string_view clientAddress(std::string_view remoteAddr) {
  std::string_view host;
  std::string_view port;
  // An address that cannot be split is used whole, so it is still counted.
  return util::splitHostPort(remoteAddr, host, port) ? host : remoteAddr;
}

}  // namespace

std::chrono::seconds failureThrottle::wait(std::string_view remoteAddr) {
  std::lock_guard lock(mu_);
  auto found = entries_.find(clientAddress(remoteAddr));
  if (found == entries_.end() || found->second.failures < maxFailures) return std::chrono::seconds(0);
  auto left = found->second.since + window - clock();
  if (left <= std::chrono::steady_clock::duration::zero()) return std::chrono::seconds(0);
  // Rounded up, since zero means "check now": with 0.4 s left, rounding down would end the wait
  // early. Five failures from 0 s on, asked at 20.5 s, give 40.
  return std::chrono::ceil<std::chrono::seconds>(left);
}

void failureThrottle::failed(std::string_view remoteAddr) {
  std::lock_guard lock(mu_);
  auto now = clock();
  auto address = clientAddress(remoteAddr);
  auto found = entries_.find(address);
  if (found != entries_.end() && now - found->second.since < window) {
    // The start stays that of the first failure, so further failures do not lengthen the window.
    ++found->second.failures;
    return;
  }
  if (found != entries_.end()) {
    found->second = entry{1, now};
    return;
  }
  if (entries_.size() >= maxAddresses) {
    // Ended windows go first; only if none had ended is a running count given up below.
    std::erase_if(entries_, [&](const auto& e) { return now - e.second.since >= window; });
  }
  if (entries_.size() >= maxAddresses) {
    entries_.erase(std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
      return a.second.since < b.second.since;
    }));
  }
  entries_.emplace(std::string(address), entry{1, now});
}

void failureThrottle::succeeded(std::string_view remoteAddr) {
  std::lock_guard lock(mu_);
  auto found = entries_.find(clientAddress(remoteAddr));
  if (found != entries_.end()) entries_.erase(found);
}

}  // namespace httpapi
