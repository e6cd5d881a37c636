#pragma once
// The administrator's credential and sessions, shared by every request.
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "httpapi/auth/throttle.h"

namespace httpapi {

using SessionClock = std::function<std::chrono::steady_clock::time_point()>;

// Each lock guards only the fields listed under it and is never held together with the other.
struct authState {
  std::shared_mutex passwordMu;
  std::string password;  // the credential in force, hashed; empty while waiting for set-up

  std::mutex sessionMu;
  // Token to expiry. Sessions expire on the monotonic clock, so a change of the wall clock neither
  // ends nor extends them; tests replace the clock.
  std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> sessions;
  SessionClock sessionClock = [] { return std::chrono::steady_clock::now(); };

  // Failed logins and Basic checks by client address; it has a lock of its own.
  failureThrottle throttle;
};

}  // namespace httpapi
