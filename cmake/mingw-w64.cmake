# Cross-build for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64-posix).
# The posix-thread compilers: std::thread and std::mutex need them (the win32 flavour lacks both).
# The libraries come from the cache that scripts/windows-deps fills; nothing of the build machine's own
# /usr/include or /usr/lib is searched.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)

# Windows 10 is the oldest system the server runs on; the Win32 and Asio headers need to be told.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00")
# One executable that runs on a clean Windows: the C and C++ runtimes and winpthread linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The deps cache: one prefix per library under current/, each a link to the version built last.
if(DEFINED ENV{VANTELORA_WINDOWS_DEPS})
  set(VANTELORA_WINDOWS_DEPS "$ENV{VANTELORA_WINDOWS_DEPS}")
else()
  set(VANTELORA_WINDOWS_DEPS "$ENV{HOME}/.cache/vantelora-windows")
endif()
file(GLOB windows_deps_prefixes "${VANTELORA_WINDOWS_DEPS}/current/*")

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple} ${windows_deps_prefixes})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the cache's .pc files in place of the build machine's.
list(TRANSFORM windows_deps_prefixes APPEND /lib/pkgconfig OUTPUT_VARIABLE windows_deps_pkgconfig)
list(JOIN windows_deps_pkgconfig ":" windows_deps_pkgconfig)
set(ENV{PKG_CONFIG_LIBDIR} "${windows_deps_pkgconfig}")

# Tests and test discovery run the programs under Wine, in a Wine prefix of the build folder.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run ${CMAKE_BINARY_DIR}/wine)
