#include "importdata/database/session_thread.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace importdata::database {
namespace {

// Each walked-away session holds a thread until its library gives up; past this many, new sessions are
// refused rather than let a server that never answers pile threads up.
constexpr int maxAbandoned = 8;
std::atomic<int> abandoned{0};

}  // namespace

struct SessionThread::State {
  std::mutex mu;
  std::condition_variable wake;
  std::function<util::Status()> task;  // set: a task waits or runs
  std::optional<util::Status> outcome;
  bool running = false;
  bool closing = false;
  bool walkedAway = false;
  std::function<void()> cleanup;
};

util::Result<std::unique_ptr<SessionThread>> SessionThread::start(std::function<void()> cleanup) {
  if (abandoned.load() >= maxAbandoned) return util::Error("too many stuck sessions");
  auto state = std::make_shared<State>();
  state->cleanup = std::move(cleanup);
  std::thread([state] {
    std::unique_lock lock(state->mu);
    for (;;) {
      state->wake.wait(lock, [&] { return state->task || state->closing; });
      if (!state->task) break;
      auto task = std::move(state->task);
      state->running = true;
      lock.unlock();
      util::Status outcome = task();
      lock.lock();
      state->running = false;
      state->task = nullptr;
      state->outcome = std::move(outcome);
      state->wake.notify_all();
    }
    bool walkedAway = state->walkedAway;
    lock.unlock();
    if (state->cleanup) state->cleanup();
    lock.lock();
    state->cleanup = nullptr;
    state->wake.notify_all();
    if (walkedAway) abandoned.fetch_sub(1);
  }).detach();
  return std::unique_ptr<SessionThread>(new SessionThread(std::move(state)));
}

SessionThread::SessionThread(std::shared_ptr<State> state) : state_(std::move(state)) {}

SessionThread::~SessionThread() {
  std::unique_lock lock(state_->mu);
  state_->closing = true;
  state_->wake.notify_all();
  if (state_->walkedAway) return;
  state_->wake.wait(lock, [&] { return !state_->cleanup; });
}

util::Status SessionThread::run(const util::Context& ctx, std::function<util::Status()> task,
                                std::function<void()> interrupt) {
  std::unique_lock lock(state_->mu);
  if (state_->walkedAway) return util::Error("session abandoned");
  if (auto e = ctx.err(); !e) return e;
  state_->outcome.reset();
  state_->task = std::move(task);
  state_->wake.notify_all();
  for (;;) {
    if (state_->outcome) {
      util::Status outcome = std::move(*state_->outcome);
      state_->outcome.reset();
      return outcome;
    }
    if (auto e = ctx.err(); !e) {
      // The task is still queued or running: interrupting under the lock keeps the session's handles
      // alive, since the clean-up waits for the lock.
      if (interrupt && (state_->running || state_->task)) interrupt();
      state_->walkedAway = true;
      abandoned.fetch_add(1);
      return e;
    }
    state_->wake.wait_for(lock, std::chrono::milliseconds(50));
  }
}

int SessionThread::abandonedRunning() { return abandoned.load(); }

}  // namespace importdata::database
