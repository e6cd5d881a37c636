# The Windows build's libraries that are not in the deps cache (scripts/windows-deps), under the target names
# the Linux build gets from the system: Boost::headers, Boost::json, Boost::url, the database clients' headers,
# and GoogleTest. Everything comes from Debian's packages on the build machine.

# Everything is linked statically: a library found by name (pkg-config's -lz included) must be the archive,
# never the import library of a DLL that a clean Windows lacks.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# ---- Boost: the headers of libboost1.81-dev through a folder that holds only them, so that no glibc header
# from /usr/include can be picked up instead of mingw's.
set(boost_include ${CMAKE_BINARY_DIR}/boost-include)
file(MAKE_DIRECTORY ${boost_include})
file(CREATE_LINK /usr/include/boost ${boost_include}/boost SYMBOLIC)

add_library(Boost::headers INTERFACE IMPORTED GLOBAL)
target_include_directories(Boost::headers INTERFACE ${boost_include})
# Asio's sockets are Winsock's.
target_link_libraries(Boost::headers INTERFACE ws2_32 mswsock)

# Boost.JSON and Boost.URL compiled into the program from their single-source forms (Debian ships no
# Windows libraries of them).
foreach(component json url)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/boost-src/${component}.cpp
    CONTENT "#include <boost/${component}/src.hpp>\n")
  add_library(boost_${component} STATIC ${CMAKE_BINARY_DIR}/boost-src/${component}.cpp)
  target_link_libraries(boost_${component} PUBLIC Boost::headers)
  add_library(Boost::${component} ALIAS boost_${component})
endforeach()

# ---- The database engines' client headers (libpq-dev, libmariadb-dev, firebird-dev, freetds-dev). The
# engines load the client DLL at first use, so only the headers are needed, each from a folder of its own.
set(client_headers ${CMAKE_BINARY_DIR}/client-headers)
file(MAKE_DIRECTORY ${client_headers}/postgresql ${client_headers}/firebird ${client_headers}/freetds)
foreach(header libpq-fe.h postgres_ext.h)
  file(CREATE_LINK /usr/include/postgresql/${header} ${client_headers}/postgresql/${header} SYMBOLIC)
endforeach()
# Debian's pg_config_ext.h was generated for Linux, where long is 64 bits; Windows is LLP64.
file(CONFIGURE OUTPUT ${client_headers}/postgresql/pg_config_ext.h CONTENT [[
/* libpq's 64-bit integer on Windows, where long has 32 bits. */
#define PG_INT64_TYPE long long int
]])
file(CREATE_LINK /usr/include/mariadb ${client_headers}/mariadb SYMBOLIC)
file(CREATE_LINK /usr/include/ibase.h ${client_headers}/firebird/ibase.h SYMBOLIC)
# FreeTDS's tds_sysdep_public.h takes its integer types from <stdint.h> in C++11 and later (it falls back
# to Linux's sizes only for old C compilers), so Debian's copy is right for Windows too.
foreach(header sybdb.h sybfront.h tds_sysdep_public.h)
  file(CREATE_LINK /usr/include/${header} ${client_headers}/freetds/${header} SYMBOLIC)
endforeach()

# The engines' CMakeLists find them as on Linux: libpq and MariaDB through pkg-config, the other two by path.
function(client_headers_module module folder)
  file(CONFIGURE OUTPUT ${client_headers}/pkgconfig/${module}.pc CONTENT [[
Name: ${module}
Description: ${module}'s headers; the library is loaded at run time
Version: 0
Cflags: -I${client_headers}/${folder}
]])
endfunction()
client_headers_module(libpq postgresql)
client_headers_module(libmariadb mariadb)
set(ENV{PKG_CONFIG_PATH} ${client_headers}/pkgconfig)
set(FBCLIENT_INCLUDE_DIR ${client_headers}/firebird CACHE PATH "Firebird's ibase.h")
set(SYBDB_INCLUDE_DIR ${client_headers}/freetds CACHE PATH "FreeTDS's sybdb.h")

# ---- GoogleTest from Debian's source (libgtest-dev ships it in /usr/src/googletest), built with the tests.
# find_package(GTest) in tests/ then finds its targets (GTest::gtest, GTest::gmock, ...).
if(VANTELORA_TESTS)
  include(FetchContent)
  set(INSTALL_GTEST OFF CACHE BOOL "GoogleTest is built for the tests only")
  FetchContent_Declare(GTest SOURCE_DIR /usr/src/googletest OVERRIDE_FIND_PACKAGE)
  FetchContent_MakeAvailable(GTest)
endif()
