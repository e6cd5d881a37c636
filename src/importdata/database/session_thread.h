#pragma once
// A thread of its own for one session of a client library that blocks without honouring our deadline.
// Each call runs there while the caller waits on its context; when the context ends first, the caller
// interrupts the call (if the library can be), walks away, and the thread finishes the call, runs the
// session's clean-up and ends by itself. So a stuck server holds a thread of this kind, never the
// caller's, and never past the library's own time-outs where it has them.
//
// Tasks and the clean-up run on the session thread only; they must keep what they touch in state shared
// with the thread (a shared_ptr they capture), since the caller may be gone when they finish.
#include <atomic>
#include <functional>
#include <memory>

#include "util/context.h"
#include "util/result.h"

namespace importdata::database {

class SessionThread {
public:
  // Refuses to start while too many sessions walked away from are still running.
  static util::Result<std::unique_ptr<SessionThread>> start(std::function<void()> cleanup);
  ~SessionThread();  // runs the clean-up, waiting for it unless the session was walked away from
  SessionThread(const SessionThread&) = delete;
  SessionThread& operator=(const SessionThread&) = delete;

  // Runs task on the session thread and waits until it ends or ctx does. interrupt, when given, is called
  // from the waiting thread while the task still runs, to make it return sooner. After a walk-away every
  // call fails at once.
  util::Status run(const util::Context& ctx, std::function<util::Status()> task, std::function<void()> interrupt = {});

  // Sessions walked away from whose thread has not ended yet (for tests and the limit above).
  static int abandonedRunning();

private:
  struct State;
  explicit SessionThread(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace importdata::database
