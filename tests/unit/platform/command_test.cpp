// Starting programs: each argument arrives as it was given, whatever quotes, spaces and backslashes it
// holds (Windows passes one command line that the program splits again), and the exit code comes back.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/command.h"

namespace {

const platform::CommandOptions capture{true, {}};

TEST(Command, ArgumentsArriveAsGivenAndTheExitCodeComesBack) {
  auto self = platform::executablePath();
  ASSERT_TRUE(self);
  const std::vector<std::string> arguments = {
      "", "two words", "quote\"inside", "trailing\\", "back\\\\slashes\\\"quoted",
      "tab\there", "a\\b", "\"\"", "-flag=x y",
  };
  std::vector<std::string> argv = {(self->parent_path() / "print_arguments").string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  auto ran = platform::runCommand(argv, capture);
  ASSERT_TRUE(ran.started) << ran.failure;
  EXPECT_EQ(ran.exitCode, static_cast<int>(arguments.size()));
  EXPECT_EQ(ran.failure, "exit status " + std::to_string(arguments.size()));
  std::string expected;
  for (const auto& a : arguments) expected += "[" + a + "]\n";
  std::erase(ran.output, '\r');
  EXPECT_EQ(ran.output, expected);
}

TEST(Command, AProgramThatIsNotThereDoesNotStart) {
  auto ran = platform::runCommand({"vantelora-no-such-program"}, capture);
  EXPECT_FALSE(ran.started);
  EXPECT_TRUE(ran.failure.starts_with("start vantelora-no-such-program: ")) << ran.failure;
}

}  // namespace
