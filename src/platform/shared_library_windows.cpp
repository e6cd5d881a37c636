#include <windows.h>

#include <system_error>

#include "platform/shared_library.h"
#include "platform/utf16.h"

namespace platform {

const char* libraryFileName(const LibraryFile& file) { return file.windows; }

void* openLibrary(const LibraryFile& file, std::string& error) {
  // The program's folder and System32, for the library and for the DLLs it loads in turn.
  HMODULE library = LoadLibraryExW(toUTF16(file.windows).c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (library == nullptr) {
    const int reason = static_cast<int>(GetLastError());
    error = std::string(file.windows) + ": " + std::error_code(reason, std::system_category()).message();
  }
  return library;
}

void* librarySymbol(void* library, const char* symbol) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), symbol));
}

}  // namespace platform
