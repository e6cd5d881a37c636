#pragma once
// Client libraries that only some features use (the external databases' clients, the ERP's HTTP client)
// are opened on first use instead of at start: the server at rest holds only what the terminals need
// (their clients and the TLS stacks they bring weigh about 5 MB resident, loaded or not), and a computer
// that lacks one of them still serves everything else. A library once opened stays for the life of the
// process, since clients keep threads and thread-local state that unloading would pull from under them.
//
// A caller lists the functions it calls and gets a table of them, each member named and typed as the
// function itself (so `pq.PQfinish(conn)` reads as the library's own call):
//
//   #define LIBFOO_FUNCTIONS(X) X(foo_open) X(foo_close)
//   PLATFORM_FUNCTION_TABLE(LibFoo, LIBFOO_FUNCTIONS);
//   auto foo = platform::loadFunctions<LibFoo>({"libfoo.so.1", "foo.dll"});
//
// The library's header is still included, for its types, constants and the functions' declarations.
//
// On Windows a library is looked for only in the program's own folder and the system's (not in the
// working folder or along PATH, where anyone could have put a file of that name): a store copies the
// client's DLL and the DLLs it needs beside the executable.
#include <optional>
#include <string>
#include <type_traits>

namespace platform {

// A library's file name on each system, as its client installs it.
struct LibraryFile {
  const char* posix;    // "libpq.so.5": the soname, major version included
  const char* windows;  // "libpq.dll"
};

// Opens the library for the rest of the process; null, with the system's reason in error, when it
// cannot.
void* openLibrary(const LibraryFile& file, std::string& error);
// The file name on this system.
const char* libraryFileName(const LibraryFile& file);
// A function's address in an opened library; null when it has none.
void* librarySymbol(void* library, const char* symbol);

template <class Table>
struct LoadedFunctions {
  std::optional<Table> functions;  // none when the library or one of its functions is missing
  std::string error;               // then why, naming them
};

template <class Table>
LoadedFunctions<Table> loadFunctions(const LibraryFile& file) {
  LoadedFunctions<Table> loaded;
  void* library = openLibrary(file, loaded.error);
  if (library == nullptr) return loaded;
  Table table;
  std::string missing;
  Table::bindAll(table, [&](auto& function, const char* symbol) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(librarySymbol(library, symbol));
    if (function == nullptr) missing += missing.empty() ? symbol : std::string(", ") + symbol;
  });
  if (!missing.empty()) {
    loaded.error = std::string(libraryFileName(file)) + " lacks " + missing;
    return loaded;
  }
  loaded.functions = table;
  return loaded;
}

}  // namespace platform

#define PLATFORM_FUNCTION_MEMBER(f) decltype(&::f) f = nullptr;
#define PLATFORM_FUNCTION_BIND(f) bind(table.f, #f);
// Declares struct Name with a member per function of LIST (an X-macro as above) and the binder
// loadFunctions uses.
#define PLATFORM_FUNCTION_TABLE(Name, LIST)                                                \
  struct Name {                                                                            \
    LIST(PLATFORM_FUNCTION_MEMBER)                                                         \
    template <class Bind>                                                                  \
    static void bindAll(Name& table, Bind&& bind) { LIST(PLATFORM_FUNCTION_BIND) }         \
  }
