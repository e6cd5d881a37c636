/*
 * Loads C functions by name from a shared library and checks three outcomes: every function found,
 * one function lacking, no library at all. Each macro list names the functions of one table, and
 * PLATFORM_FUNCTION_TABLE turns it into the type that loadFunctions and clientLibrary take. A
 * table is all or nothing: one absent name leaves no table, only an error.
 */
#include "util/client_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Declared for the table's type only: no library has it.
extern "C" int vantelora_absent_function(void);

namespace {

// The C runtime is a shared library on both systems, always there.
constexpr platform::LibraryFile cRuntime{"libc.so.6", "msvcrt.dll"};

#define C_RUNTIME_FUNCTIONS(X) X(strlen) X(strcmp)
PLATFORM_FUNCTION_TABLE(CRuntime, C_RUNTIME_FUNCTIONS);

#define HALF_PRESENT_FUNCTIONS(X) X(strlen) X(vantelora_absent_function)
PLATFORM_FUNCTION_TABLE(HalfPresent, HALF_PRESENT_FUNCTIONS);

TEST(ClientLibrary, LoadsEveryFunctionOrSaysWhatIsMissing) {
  auto runtime = platform::loadFunctions<CRuntime>(cRuntime);
  ASSERT_TRUE(runtime.functions) << runtime.error;
  EXPECT_EQ(runtime.functions->strlen("four"), 4u);
  EXPECT_EQ(runtime.functions->strcmp("a", "a"), 0);

  auto half = platform::loadFunctions<HalfPresent>(cRuntime);
  EXPECT_FALSE(half.functions);
  EXPECT_EQ(half.error, std::string(platform::libraryFileName(cRuntime)) + " lacks vantelora_absent_function");

  constexpr platform::LibraryFile absent{"libvantelora-absent.so.7", "vantelora-absent.dll"};
  auto missing = platform::loadFunctions<CRuntime>(absent);
  EXPECT_FALSE(missing.functions);
  EXPECT_NE(missing.error.find(platform::libraryFileName(absent)), std::string::npos) << missing.error;
}

// Logging once means the outcome outlives the call, so an earlier clientLibrary<HalfPresent> call
// in this process would leave lines empty and fail the count.
TEST(ClientLibrary, MissingLibraryIsLoggedOnceAndStaysMissing) {
  std::vector<std::string> lines;
  auto previous = util::setLogSink([&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(util::clientLibrary<HalfPresent>("Test", cRuntime), nullptr);
  EXPECT_EQ(util::clientLibrary<HalfPresent>("Test", cRuntime), nullptr);
  // The sink holds a reference to the local lines, so it is put back before the assertions, where
  // a failing ASSERT_EQ returns early.
  util::setLogSink(previous);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Test client library not available: " + std::string(platform::libraryFileName(cRuntime)) +
                          " lacks vantelora_absent_function"),
            std::string::npos)
      << lines[0];
}

}  // namespace
