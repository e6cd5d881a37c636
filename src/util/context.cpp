/*
 * Combines deadlines and stop signals into values that waiting code can poll or sleep on. Each
 * Link owns a stop source, and callbacks pass a stop from the parent or an outside token on to it.
 * Deriving a context makes a new value and leaves the original unchanged. err() and sleepFor()
 * both report a stop ahead of a passed deadline.
 */
#include "util/context.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace util {

const Error ErrCanceled = Error::sentinel("context canceled");
const Error ErrDeadlineExceeded = Error::sentinel("context deadline exceeded");

// A stop source of its own, stopped by every token it was linked to. The parent link is kept alive so
// its callbacks outlive nothing they point at.
struct Context::Link {
  std::stop_source source;
  std::shared_ptr<const Link> parent;
  std::optional<std::stop_callback<std::function<void()>>> fromParent;
  std::optional<std::stop_callback<std::function<void()>>> fromOther;
};

Context::Context() = default;

Context::Context(std::stop_token stop, Clock::time_point deadline) : deadline_(deadline) {
  if (!stop.stop_possible()) return;
  auto link = std::make_shared<Link>();
  // The callback holds a copy of the source, which shares its stop state. If stop was already
  // requested, the callback runs right here, so the new context starts out stopped.
  link->fromOther.emplace(std::move(stop), [s = link->source]() mutable { s.request_stop(); });
  link_ = std::move(link);
}

Context Context::withTimeout(Clock::duration timeout) const {
  Context child = *this;
  Clock::time_point now = Clock::now();
  // Comparing durations before adding keeps a huge timeout from overflowing now + timeout. A later
  // deadline than the present one is ignored.
  if (timeout < deadline_ - now) child.deadline_ = now + timeout;
  return child;
}

Context Context::withStop(std::stop_token also) const {
  if (!also.stop_possible()) return *this;
  auto link = std::make_shared<Link>();
  link->parent = link_;
  if (link_) {
    link->fromParent.emplace(link_->source.get_token(), [s = link->source]() mutable { s.request_stop(); });
  }
  link->fromOther.emplace(std::move(also), [s = link->source]() mutable { s.request_stop(); });
  Context child;
  child.link_ = std::move(link);
  child.deadline_ = deadline_;
  return child;
}

Context::Clock::duration Context::remaining() const {
  if (deadline_ == Clock::time_point::max()) return Clock::duration::max();
  auto left = deadline_ - Clock::now();
  return left > Clock::duration::zero() ? left : Clock::duration::zero();
}

bool Context::stopRequested() const { return link_ && link_->source.stop_requested(); }

std::stop_token Context::stopToken() const { return link_ ? link_->source.get_token() : std::stop_token{}; }

Status Context::err() const {
  if (stopRequested()) return ErrCanceled;
  if (deadline_ != Clock::time_point::max() && Clock::now() >= deadline_) return ErrDeadlineExceeded;
  return {};
}

Status Context::sleepFor(Clock::duration d) const {
  if (auto e = err(); !e) return e;
  // With 3 s left, a 10 s sleep waits until the deadline and returns ErrDeadlineExceeded.
  const bool deadlineFirst = d >= remaining();
  const Clock::time_point until = deadlineFirst ? deadline_ : Clock::now() + d;
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  std::stop_token token = stopToken();
  // The predicate is always false, so a spurious wake-up goes back to waiting; only a stop or the
  // time limit ends it. Nothing notifies cv, and the mutex is there because the wait needs a lock.
  cv.wait_until(lock, token, until, [] { return false; });
  if (token.stop_requested()) return ErrCanceled;
  if (deadlineFirst) return ErrDeadlineExceeded;
  return {};
}

}  // namespace util
