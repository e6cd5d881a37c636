#include "catalog/read_ahead.h"

#include <cstring>

namespace catalog::sqlite {
namespace {

constexpr int windowCapacity = 64 * 1024;
// A B-tree written in order interleaves its pages with other tables' and indexes': a read up to this far
// past the previous one still moves forward.
constexpr sqlite3_int64 maxForwardGap = 16 * 1024;
// A lookup reads an index page and then its row's page, often just after it: the third step forward in
// a row is where reading ahead starts to pay.
constexpr int stepsBeforeReadingAhead = 2;
// Pages as large as a good part of the window gain nothing from it.
constexpr int maxReadAheadBytes = windowCapacity / 4;

}  // namespace

int ReadAhead::read(sqlite3_file* file, void* data, int bytes, sqlite3_int64 offset) {
  const bool forward = lastEnd_ >= 0 && offset >= lastEnd_ && offset - lastEnd_ <= maxForwardGap;
  forwardSteps_ = forward ? forwardSteps_ + 1 : 0;
  lastEnd_ = offset + bytes;
  if (windowBytes_ > 0 && offset >= windowAt_ && offset + bytes <= windowAt_ + windowBytes_) {
    std::memcpy(data, window_.get() + (offset - windowAt_), static_cast<size_t>(bytes));
    return SQLITE_OK;
  }
  if (forwardSteps_ > stepsBeforeReadingAhead && bytes <= maxReadAheadBytes) {
    if (!window_) window_ = std::make_unique<char[]>(windowCapacity);
    windowBytes_ = 0;
    // Short near the end of the file: that window is not kept, and the read is made as asked.
    if (file->pMethods->xRead(file, window_.get(), windowCapacity, offset) == SQLITE_OK) {
      windowAt_ = offset;
      windowBytes_ = windowCapacity;
      std::memcpy(data, window_.get(), static_cast<size_t>(bytes));
      return SQLITE_OK;
    }
  }
  return file->pMethods->xRead(file, data, bytes, offset);
}

void ReadAhead::forget() {
  windowBytes_ = 0;
  lastEnd_ = -1;
  forwardSteps_ = 0;
}

}  // namespace catalog::sqlite
