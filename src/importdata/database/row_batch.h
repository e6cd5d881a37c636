#pragma once
// Rows read ahead on a session thread (session_thread.h) and handed to the caller a batch at a time: a
// hand-over per row costs a task, a wake-up and a wait, more than the row itself.
#include <cstddef>
#include <utility>
#include <vector>

#include "importdata/database/engine.h"
#include "util/result.h"

namespace importdata::database {

struct RowBatch {
  static constexpr size_t maxRows = 256;

  std::vector<std::vector<Value>> rows;
  size_t next = 0;
  util::Status end;  // the failure that ended the batch early; given after the rows before it
  bool atEnd = false;  // the result has no more rows

  // On the session thread, before filling rows again.
  void clear() {
    rows.clear();
    next = 0;
  }
  bool full() const { return rows.size() >= maxRows; }
  // True when the caller must fetch the next batch before taking a row.
  bool drained() const { return next == rows.size() && end && !atEnd; }
  // The next row into values; false after the last one, or the failure that ended the batch.
  util::Result<bool> take(std::vector<Value>& values) {
    if (next < rows.size()) {
      values = std::move(rows[next++]);
      return true;
    }
    if (!end) return end.error();
    return false;
  }
};

}  // namespace importdata::database
