#include "util/client_library.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Declared for the table's type only: no library has it.
extern "C" int vantelora_absent_function(void);

namespace {

#define SQLITE_FUNCTIONS(X) X(sqlite3_libversion) X(sqlite3_libversion_number)
PLATFORM_FUNCTION_TABLE(LibSqlite, SQLITE_FUNCTIONS);

#define HALF_PRESENT_FUNCTIONS(X) X(sqlite3_libversion) X(vantelora_absent_function)
PLATFORM_FUNCTION_TABLE(HalfPresent, HALF_PRESENT_FUNCTIONS);

TEST(ClientLibrary, LoadsEveryFunctionOrSaysWhatIsMissing) {
  auto sqlite = platform::loadFunctions<LibSqlite>("sqlite3", 0);
  ASSERT_TRUE(sqlite.functions) << sqlite.error;
  EXPECT_EQ(std::string(sqlite.functions->sqlite3_libversion()).substr(0, 2), "3.");
  EXPECT_GE(sqlite.functions->sqlite3_libversion_number(), 3000000);

  auto half = platform::loadFunctions<HalfPresent>("sqlite3", 0);
  EXPECT_FALSE(half.functions);
  EXPECT_EQ(half.error, "libsqlite3 lacks vantelora_absent_function");

  auto absent = platform::loadFunctions<LibSqlite>("vantelora-absent", 7);
  EXPECT_FALSE(absent.functions);
  EXPECT_NE(absent.error.find("libvantelora-absent.so.7"), std::string::npos) << absent.error;
}

TEST(ClientLibrary, MissingLibraryIsLoggedOnceAndStaysMissing) {
  std::vector<std::string> lines;
  auto previous = util::setLogSink([&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(util::clientLibrary<HalfPresent>("Test", "sqlite3", 0), nullptr);
  EXPECT_EQ(util::clientLibrary<HalfPresent>("Test", "sqlite3", 0), nullptr);
  util::setLogSink(previous);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Test client library not available: libsqlite3 lacks vantelora_absent_function"),
            std::string::npos)
      << lines[0];
}

}  // namespace
