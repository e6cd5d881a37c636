#pragma once
// Keeps WAL checkpoints off the committing thread. SQLite's own auto-checkpoint copies the WAL back into
// the database and syncs it inside the commit that crosses the threshold, so every few hundred lookups
// one of them waited on the disk while holding the store lock. Here a commit only signals; a thread with
// a connection of its own does the copy and the sync, and writers go on appending to the WAL meanwhile.
//
// The WAL starts again from its beginning only once a checkpoint has caught up with every commit, which
// a checkpoint running beside the writers may never do under steady load; past a bound, the writer
// finishes the job itself, as SQLite would, with most of the pages already copied.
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
  // Opens the checkpoint connection on the database file and starts its thread.
  static util::Result<std::unique_ptr<Checkpointer>> start(const std::string& path);

  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;
  // Stops the thread after any checkpoint under way and closes the connection.
  ~Checkpointer();

  // Installs the commit hook on the connection that writes; remove it before this object goes.
  void watch(sqlite::Database& writer);

private:
  explicit Checkpointer(sqlite::Database connection);
  static bool committed(void* self, int pages);
  void run();

  sqlite::Database connection_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool requested_ = false;
  bool stopping_ = false;
  int requestedAtPages_ = 0;  // touched only by the hook, which the writer's lock serialises
  std::thread thread_;
};

}  // namespace catalog
