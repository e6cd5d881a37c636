/*
 * Feeds argument lists to the command-line parser and checks the flags or the exit code it gives
 * back, then looks for key lines in the usage text.
 */
#include "host/flags.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Parsed {
  std::optional<host::Flags> flags;
  // Starts at a value the error and help cases never expect, so an exit code left unset shows up.
  int exitCode = -1;
};

// Adds the program name that argv carries first, and swallows what the parser prints to stderr.
Parsed parse(std::vector<const char*> args) {
  args.insert(args.begin(), "vantelora");
  Parsed p;
  testing::internal::CaptureStderr();
  p.flags = host::parseFlags(static_cast<int>(args.size()), args.data(), p.exitCode);
  testing::internal::GetCapturedStderr();
  return p;
}

TEST(Flags, ValuesFollowOrJoinTheFlag) {
  auto a = parse({"-service", "install", "-console"});
  ASSERT_TRUE(a.flags);
  EXPECT_EQ(a.flags->service, "install");
  EXPECT_TRUE(a.flags->console);

  // One or two dashes work alike. "rest" is not a flag, so parsing ends there and the -console
  // after it stays unset.
  auto b = parse({"-app=restart", "--service-run", "rest", "-console"});
  ASSERT_TRUE(b.flags);
  EXPECT_EQ(b.flags->app, "restart");
  EXPECT_TRUE(b.flags->serviceRun);
  EXPECT_FALSE(b.flags->console) << "arguments after the flags are ignored";

  auto c = parse({"-console=false"});
  ASSERT_TRUE(c.flags);
  EXPECT_FALSE(c.flags->console);
}

TEST(Flags, ErrorsExitTwoAndHelpExitsZero) {
  struct Case {
    std::vector<const char*> args;
    int exitCode;
  };
  // In order: unknown flag, missing value, a value that is no boolean, three dashes, and the two
  // help forms.
  const Case cases[] = {
      {{"-bogus"}, 2}, {{"-service"}, 2}, {{"-console=maybe"}, 2}, {{"---console"}, 2}, {{"-h"}, 0}, {{"-help"}, 0},
  };
  for (const auto& c : cases) {
    auto p = parse(c.args);
    EXPECT_FALSE(p.flags) << c.args[0];
    EXPECT_EQ(p.exitCode, c.exitCode) << c.args[0];
  }
}

TEST(Flags, UsageListsEveryHelpText) {
  std::string usage = host::usageText("vantelora");
  EXPECT_NE(usage.find("  -service string\n    \tinstall, uninstall, start, stop, or restart the operating-system service"),
            std::string::npos);
  EXPECT_NE(usage.find("  -console\n"), std::string::npos);
  EXPECT_NE(usage.find("internal flag used by the operating-system service manager"), std::string::npos);
}

}  // namespace
