#include "catalog/checkpointer.h"

#include <algorithm>
#include <chrono>

#include "util/log.h"

namespace catalog {
namespace {

// Each checkpoint syncs the WAL and the database, and a commit that lands on a WAL page the sync is
// writing out waits for the disk. So checkpoints are spaced by the bytes written, whatever the page size.
constexpr int64_t checkpointEveryBytes = 4 << 20;
constexpr int64_t catchUpBytes = 10 * checkpointEveryBytes;
// How the catch-up looks for a moment when no writer holds their lock, before it queues for it.
constexpr int catchUpAttempts = 50;
constexpr auto catchUpRetry = std::chrono::milliseconds(2);

}  // namespace

util::Result<std::unique_ptr<Checkpointer>> Checkpointer::start(const std::string& path, std::mutex& writerLock) {
  auto connection = sqlite::Database::open(path);
  if (!connection) return connection.error();
  // A connection learns that the database is in WAL mode on its first read; until then a checkpoint
  // does nothing at all.
  if (auto done = connection->execScript("PRAGMA busy_timeout = 5000; SELECT count(*) FROM sqlite_schema"); !done) {
    return done.error();
  }
  int64_t pageBytes = 4096;
  {
    auto pageSize = connection->query("PRAGMA page_size");
    if (!pageSize) return pageSize.error();
    if (pageSize->next()) pageBytes = std::max<int64_t>(pageSize->integer(0), 512);
  }
  std::unique_ptr<Checkpointer> checkpointer(new Checkpointer(std::move(*connection), writerLock));
  checkpointer->checkpointEveryPages_ = static_cast<int>(checkpointEveryBytes / pageBytes);
  checkpointer->catchUpPages_ = static_cast<int>(catchUpBytes / pageBytes);
  checkpointer->thread_ = std::thread([self = checkpointer.get()] { self->run(); });
  return checkpointer;
}

Checkpointer::Checkpointer(sqlite::Database connection, std::mutex& writerLock)
    : connection_(std::move(connection)), writerLock_(writerLock) {}

Checkpointer::~Checkpointer() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  static_cast<void>(connection_.close());
}

void Checkpointer::watch(sqlite::Database& writer) { writer.setWalHook(&Checkpointer::committed, this); }

// Signals once per thousand new pages.
void Checkpointer::committed(void* self, int pages) {
  auto* checkpointer = static_cast<Checkpointer*>(self);
  if (pages < checkpointer->requestedAtPages_) checkpointer->requestedAtPages_ = 0;  // the WAL started over
  if (pages - checkpointer->requestedAtPages_ < checkpointer->checkpointEveryPages_) return;
  checkpointer->requestedAtPages_ = pages;
  {
    std::lock_guard lock(checkpointer->mu_);
    checkpointer->requested_ = true;
    checkpointer->catchUp_ = checkpointer->catchUp_ || pages >= checkpointer->catchUpPages_;
  }
  checkpointer->wake_.notify_one();
}

void Checkpointer::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    wake_.wait(lock, [this] { return requested_ || stopping_; });
    if (stopping_) return;
    bool catchUp = catchUp_;
    requested_ = catchUp_ = false;
    lock.unlock();
    checkpoint();
    if (catchUp) catchUpUnderLock();
    lock.lock();
  }
}

// Queued for the writers' lock behind a long write (an import), the catch-up would add its own time to
// that of every lookup waiting there. So it takes the lock only at a moment when no one holds it, and
// until then goes on copying beside the writers what they commit, which leaves the pass under the lock
// little to do. Under writes that never pause it queues after all.
void Checkpointer::catchUpUnderLock() {
  for (int attempt = 0; attempt < catchUpAttempts; ++attempt) {
    {
      std::unique_lock writers(writerLock_, std::try_to_lock);
      if (writers.owns_lock()) {
        checkpoint();
        return;
      }
    }
    std::this_thread::sleep_for(catchUpRetry);
    checkpoint();
  }
  std::lock_guard writers(writerLock_);
  checkpoint();
}

void Checkpointer::checkpoint() {
  if (auto done = connection_.checkpointPassive(); !done) util::logf("checkpoint database: {}", done.error().text());
}

}  // namespace catalog
