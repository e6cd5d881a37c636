#pragma once
// Group commit: callers that each need a write of their own join the batch being formed, and one of them
// writes the whole batch in one transaction while the others wait for it. A commit costs the same for
// one row as for fifty, so under load the commits, not the lookups, are what is saved; a caller alone
// writes at once, never waiting for company.
//
// Invariant: at most one batch is being written at a time; the next one forms meanwhile. A caller that
// finds no batch being written writes its own at once; otherwise the writer that finishes hands the
// batch formed meanwhile to one of its members (the first to take it). Every member returns only once its batch has been
// written, so it reads its result after the write.
// Lock: mu_ guards the forming batch and the writer's flag only. It is never held while a batch is
// written or waited for, so the write may take any lock (the store's) without an order between the two.
// Members wait on their batch's own lock and condition, not on mu_, so a finished batch wakes without them
// queueing for it.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <span>
#include <vector>

namespace catalog {

template <class Item>
class GroupCommit {
public:
  // Writes a batch, in the order its members joined, and leaves each member's result in its item.
  using Write = std::function<void(std::span<Item* const>)>;

  explicit GroupCommit(Write write) : write_(std::move(write)) {}

  // Returns when the batch that item joined has been written, by this caller or by another.
  void join(Item& item) {
    // Made before anything changes, so that nothing after can fail for want of memory.
    auto mine = std::make_shared<Batch>();
    std::shared_ptr<Batch> batch;
    bool writes = false;
    {
      std::lock_guard lock(mu_);
      if (!forming_) forming_ = std::move(mine);
      forming_->items.push_back(&item);
      batch = forming_;
      if (!writing_) {
        writing_ = true;
        forming_.reset();
        writes = true;
      }
    }
    if (!writes) {
      std::unique_lock lock(batch->mu);
      batch->changed.wait(lock, [&] { return batch->state == State::written || batch->state == State::handedOver; });
      if (batch->state == State::written) return;
      batch->state = State::writing;  // handed over: this member writes it
    }
    write(*batch);
  }

private:
  enum class State { forming, handedOver, writing, written };
  struct Batch {
    std::vector<Item*> items;
    std::mutex mu;  // guards state
    std::condition_variable changed;
    State state = State::forming;
  };
  static void set(Batch& batch, State state) {
    {
      std::lock_guard lock(batch.mu);
      batch.state = state;
    }
    batch.changed.notify_all();
  }

  // Also when the write throws: the members then find the results they started with.
  void write(Batch& batch) {
    struct Finish {
      GroupCommit& self;
      Batch& batch;
      ~Finish() {
        std::shared_ptr<Batch> next;
        {
          std::lock_guard lock(self.mu_);
          if (!self.forming_ || self.forming_->items.empty()) {
            self.writing_ = false;
          } else {
            next = std::exchange(self.forming_, nullptr);
          }
        }
        set(batch, State::written);
        // Every member wakes and the first to look takes the batch: a condition variable, not an atomic's
        // wait, whose fallback outside Linux (a shared table of waiters) lost this single wake-up under Wine.
        if (next) set(*next, State::handedOver);
      }
    } finish{*this, batch};
    write_(batch.items);
  }

  Write write_;
  std::mutex mu_;
  std::shared_ptr<Batch> forming_;  // none until a caller joins while a batch is being written
  bool writing_ = false;
};

}  // namespace catalog
