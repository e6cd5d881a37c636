// One event, one line: whatever a logged value holds, and whatever a background task throws.
#include "util/log.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

class LogTest : public testing::Test {
protected:
  LogTest() {
    // Cuts the first 20 characters so that the tests compare only the message; a line shorter than
    // that would make substr throw.
    previous = util::setLogSink([this](std::string_view line) { lines.emplace_back(line.substr(20)); });
  }
  // Runs before the members are destroyed, so the sink, which points at this fixture, is gone
  // before lines is.
  ~LogTest() override { util::setLogSink(previous); }

  util::LogSink previous;
  std::vector<std::string> lines;
};

TEST_F(LogTest, ControlCharactersInValuesAreEscaped) {
  // The length 13 is needed because a string built from the bare literal would stop at the NUL
  // after nul.
  const std::pair<std::string, std::string> cases[] = {
      {"firmware.bin\n2025/01/01 00:00:00 senha trocada", "firmware.bin\\n2025/01/01 00:00:00 senha trocada"},
      {"a\rb\tc", "a\\rb\\tc"},
      {std::string("nul\0esc\x1b del\x7f", 13), "nul\\x00esc\\x1b del\\x7f"},
      {"acentuação segue igual", "acentuação segue igual"},
  };
  for (const auto& [value, written] : cases) {
    // The fixture's lines last for the whole test, so each case has to start empty.
    lines.clear();
    util::logf("nome: {}", value);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "nome: " + written + "\n");
  }
}

TEST_F(LogTest, AFailingBackgroundTaskIsLoggedAndGoesNoFurther) {
  util::runLoggingFailures("scheduled import", [] { throw std::runtime_error("basic_filebuf::underflow"); });
  // An int is not a std::exception and has no what(), so the log gets a fixed text.
  util::runLoggingFailures("bling import", [] { throw 7; });
  bool ran = false;
  util::runLoggingFailures("backups", [&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_EQ(lines, (std::vector<std::string>{"scheduled import: basic_filebuf::underflow\n",
                                             "bling import: unknown failure\n"}));
}

}  // namespace
