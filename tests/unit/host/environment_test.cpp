/*
 * Checks how the host reads its settings: which listen addresses stay on this machine, how blank
 * variables fall back, which texts are accepted as a service origin, and where folders lie
 * relative to the database. The functions are called directly, and variables are set only within a
 * scope.
 */
#include "host/environment.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"

namespace {

TEST(Environment, LoopbackAddresses) {
  struct Case {
    const char* address;
    bool loopback;
  };
  const Case cases[] = {
      {"127.0.0.1:8080", true},  {"LOCALHOST:80", true},   {"[::1]:8080", true},  {"127.9.9.9:1", true},
      {"0.0.0.0:8080", false},   {":8080", false},         {":9000", false},      {"192.168.0.5:80", false},
      {"myserver:80", false},    {"127.0.0.1", false},     {"[::1]", false},      {"[::ffff:127.0.0.1]:80", true},
      {"localhost:9000", true},  {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(host::isLoopbackAddress(c.address), c.loopback) << c.address;
}

TEST(Environment, BlankValueCountsAsAbsent) {
  {
    testenv::ScopedEnv blank("VANTELORA_TEST_VAR", "   ");
    EXPECT_EQ(host::envOrDefault("VANTELORA_TEST_VAR", "fallback"), "fallback");
  }
  {
    testenv::ScopedEnv set("VANTELORA_TEST_VAR", "  value \t");
    EXPECT_EQ(host::envOrDefault("VANTELORA_TEST_VAR", "fallback"), "value");
  }
  // Both scopes have ended, so the variable is unset again.
  EXPECT_EQ(host::envOrDefault("VANTELORA_TEST_VAR", "fallback"), "fallback");
}

// An origin is scheme, host and optional port. One trailing slash is dropped and letter case is
// kept; a path, user name, query, empty port or port above 65535 is refused.
TEST(Environment, OriginsOfOutsideServices) {
  struct Case {
    const char* text;
    const char* origin;  // nullptr: refused
  };
  const Case cases[] = {
      {"https://api.bling.com.br", "https://api.bling.com.br"},
      {"http://127.0.0.1:9911/", "http://127.0.0.1:9911"},
      {"HTTPS://[::1]:8443", "HTTPS://[::1]:8443"},
      {"ftp://api.bling.com.br", nullptr},
      {"api.bling.com.br", nullptr},
      {"https://", nullptr},
      {"https://api.bling.com.br/Api/v3", nullptr},
      {"https://user:pw@api.bling.com.br", nullptr},
      {"https://api.bling.com.br?x=1", nullptr},
      {"https://api.bling.com.br:", nullptr},
      {"https://api.bling.com.br:99999", nullptr},
  };
  for (const Case& c : cases) {
    auto origin = host::parseOrigin(c.text);
    if (c.origin == nullptr) {
      EXPECT_FALSE(origin) << c.text;
    } else {
      ASSERT_TRUE(origin) << c.text << ": " << origin.error().text();
      EXPECT_EQ(*origin, c.origin);
    }
  }
}

TEST(Environment, PathsBesideTheDatabase) {
  // Imports go beside the database file, backups beside the folder that holds it.
  auto paths = host::dataPaths("/srv/vantelora/data/tessalvine.db");
  EXPECT_EQ(paths.importDirectory, "/srv/vantelora/data/imports");
  EXPECT_EQ(paths.backupDirectory, "/srv/vantelora/backup");
}

}  // namespace
