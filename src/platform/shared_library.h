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
//   auto foo = platform::loadFunctions<LibFoo>("foo", 1);  // libfoo.so.1 here
//
// The library's header is still included, for its types, constants and the functions' declarations.
#include <optional>
#include <string>
#include <type_traits>

namespace platform {

// Opens lib<name>.so.<majorVersion> for the rest of the process; null, with the system's reason in
// error, when it cannot.
void* openLibrary(const char* name, int majorVersion, std::string& error);
// A function's address in an opened library; null when it has none.
void* librarySymbol(void* library, const char* symbol);

template <class Table>
struct LoadedFunctions {
  std::optional<Table> functions;  // none when the library or one of its functions is missing
  std::string error;               // then why, naming them
};

template <class Table>
LoadedFunctions<Table> loadFunctions(const char* name, int majorVersion) {
  LoadedFunctions<Table> loaded;
  void* library = openLibrary(name, majorVersion, loaded.error);
  if (library == nullptr) return loaded;
  Table table;
  std::string missing;
  Table::bindAll(table, [&](auto& function, const char* symbol) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(librarySymbol(library, symbol));
    if (function == nullptr) missing += missing.empty() ? symbol : std::string(", ") + symbol;
  });
  if (!missing.empty()) {
    loaded.error = "lib" + std::string(name) + " lacks " + missing;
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
