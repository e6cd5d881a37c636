#pragma once
// A client library's functions (platform/shared_library.h), loaded on first use and kept for the life of
// the process. A missing library is logged once, naming the client, and then is simply not there: the
// feature that needs it fails with its own message for people.
#include "platform/shared_library.h"
#include "util/log.h"

namespace util {

// client names it in the log ("PostgreSQL"). Null when missing.
template <class Table>
const Table* clientLibrary(const char* client, const platform::LibraryFile& file) {
  static const std::optional<Table> loaded = [&] {
    auto library = platform::loadFunctions<Table>(file);
    if (!library.functions) logf("{} client library not available: {}", client, library.error);
    return library.functions;
  }();
  return loaded ? &*loaded : nullptr;
}

}  // namespace util
