#pragma once
// Reads of a database file that move forward through it, served from one read of 64 KiB. A write under
// the store's lock reads its table and indexes in order, a page of 1 KiB per call: an import of 50,000
// products made some 5,000 of them, and on a virtual machine the call, not the copy, is what costs (the
// write went from 57 to 45 ms).
// A read that continues a run of reads each starting where the previous one ended, or a little after,
// takes the next 64 KiB at once; any other read (a lookup's few pages) goes to the file as it is.
//
// Safe for the reason SQLite's own page cache is: while a connection keeps its locks, the file's pages
// that it reads do not change. A checkpoint copies into the file only pages that every reader finds in
// the WAL instead, and without a WAL nobody writes while a reader holds its shared lock. So the window
// lives only until the connection's next lock change, on the file or on the WAL index, or its own next
// write, truncate or file control: forget() at each.
#include <sqlite3.h>

#include <memory>

namespace catalog::sqlite {

class ReadAhead {
public:
  // Reads bytes at offset from file, as its xRead would.
  int read(sqlite3_file* file, void* data, int bytes, sqlite3_int64 offset);
  void forget();

private:
  std::unique_ptr<char[]> window_;  // allocated on the first read taken ahead
  sqlite3_int64 windowAt_ = 0;
  int windowBytes_ = 0;
  sqlite3_int64 lastEnd_ = -1;  // where the previous read ended, or -1 since forget()
  int forwardSteps_ = 0;         // reads in a row, up to the last, that each moved forward
};

}  // namespace catalog::sqlite
