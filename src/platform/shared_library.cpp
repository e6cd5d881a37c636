#include "platform/shared_library.h"

#include <dlfcn.h>

namespace platform {

void* openLibrary(const char* name, int majorVersion, std::string& error) {
  const std::string file = "lib" + std::string(name) + ".so." + std::to_string(majorVersion);
  // Local: the library's symbols stay out of the way of every other library's.
  void* library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = ::dlerror();
    error = reason != nullptr ? reason : file + ": cannot be opened";
  }
  return library;
}

void* librarySymbol(void* library, const char* symbol) { return ::dlsym(library, symbol); }

}  // namespace platform
