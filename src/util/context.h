#pragma once
// What a piece of work may still spend: a deadline and a stop signal. Every wait on something outside
// the process (an external database, the Bling API, a pacing pause) takes one, so that a stop of the
// server or of a job, or a request's time budget, ends the wait at once instead of at its own time-out.
//
// A child never outlives its parent: its deadline is the earlier of its own and the parent's, and it
// stops when the parent stops. Copies share their state; a Context is cheap to pass by value.
#include <chrono>
#include <memory>
#include <stop_token>

#include "util/error.h"
#include "util/result.h"

namespace util {

// The reasons a Context ends; test them with Error::is.
extern const Error ErrCanceled;
extern const Error ErrDeadlineExceeded;

class Context {
public:
  using Clock = std::chrono::steady_clock;

  // No deadline, never stopped.
  Context();
  // Stops when stop is requested; ends at deadline.
  explicit Context(std::stop_token stop, Clock::time_point deadline = Clock::time_point::max());

  // The same stop signal, with the deadline at most timeout from now.
  Context withTimeout(Clock::duration timeout) const;
  // Stops when this one stops or when also stops (a job's own cancel beside the server's stop).
  Context withStop(std::stop_token also) const;

  Clock::time_point deadline() const { return deadline_; }
  // Time left before the deadline, never negative; Clock::duration::max() without one.
  Clock::duration remaining() const;
  bool stopRequested() const;
  // Ok while the work may go on; otherwise ErrCanceled or ErrDeadlineExceeded.
  Status err() const;
  bool done() const { return !err(); }
  std::stop_token stopToken() const;

  // Waits for d, or less when the context ends first; the error says why it ended early.
  Status sleepFor(Clock::duration d) const;

private:
  struct Link;
  std::shared_ptr<const Link> link_;  // null: never stopped
  Clock::time_point deadline_ = Clock::time_point::max();
};

}  // namespace util
