#include <dlfcn.h>

#include "platform/shared_library.h"

namespace platform {

const char* libraryFileName(const LibraryFile& file) { return file.posix; }

void* openLibrary(const LibraryFile& file, std::string& error) {
  // Local: the library's symbols stay out of the way of every other library's.
  void* library = ::dlopen(file.posix, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = ::dlerror();
    error = reason != nullptr ? reason : std::string(file.posix) + ": cannot be opened";
  }
  return library;
}

void* librarySymbol(void* library, const char* symbol) { return ::dlsym(library, symbol); }

}  // namespace platform
