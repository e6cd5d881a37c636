#pragma once
// Keeps WAL checkpoints off the committing thread. SQLite's own auto-checkpoint copies the WAL back into
// the database and syncs it inside the commit that crosses the threshold, so every few hundred lookups
// one of them waited on the disk while holding the store lock. Here a commit only signals; a thread with
// a connection of its own does the copy and the sync, and writers go on appending to the WAL meanwhile.
//
// The WAL starts again from its beginning only once a checkpoint has caught up with every commit, which
// a checkpoint running beside the writers may never do under steady load. So once the WAL has grown past
// a bound, the thread follows its checkpoint with a second one under the writers' lock, taken when no
// writer holds it: it has only the few pages written meanwhile to copy, and the next commit starts the
// WAL over.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "catalog/sqlite.h"
#include "util/result.h"

namespace catalog {

class Checkpointer {
public:
  // Opens the checkpoint connection on the database file and starts its thread. writerLock is the lock
  // every writer on that file holds while it writes.
  static util::Result<std::unique_ptr<Checkpointer>> start(const std::string& path, std::mutex& writerLock);

  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;
  // Stops the thread after any checkpoint under way and closes the connection. Never call it holding
  // the writers' lock: the thread may be waiting for it.
  ~Checkpointer();

  // Installs the commit hook on the connection that writes; remove it before this object goes.
  void watch(sqlite::Database& writer);

private:
  Checkpointer(sqlite::Database connection, std::mutex& writerLock);
  static void committed(void* self, int pages);
  void run();
  void checkpoint();
  void catchUpUnderLock();

  sqlite::Database connection_;
  std::mutex& writerLock_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool requested_ = false;
  bool catchUp_ = false;
  bool stopping_ = false;
  int requestedAtPages_ = 0;  // touched only by the hook, which the writers' lock serialises
  int checkpointEveryPages_ = 0;
  int catchUpPages_ = 0;
  std::thread thread_;
};

}  // namespace catalog
