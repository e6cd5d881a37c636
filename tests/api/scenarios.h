#pragma once
// API cases of one shape, as a table: a request, and the status and error message (or plain-text body)
// it must get. A test lists its cases and runs them against the server it started.
#include <optional>
#include <span>
#include <string>

#include "api/api_fixture.h"

namespace api_test {

struct Scenario {
  const char* what;
  const char* method;
  std::string target;
  std::string body;
  int status;
  std::optional<std::string> error = std::nullopt;  // the JSON error message, when one is expected
  std::optional<std::string> allow = std::nullopt;  // the "Allow" header of a 405
  HeaderList headers = {};
};

inline void runScenarios(ApiTest& test, std::span<const Scenario> scenarios) {
  for (const Scenario& s : scenarios) {
    Reply reply = test.call(s.method, s.target, s.body, s.headers);
    EXPECT_EQ(reply.status, s.status) << s.what << ": " << s.method << " " << s.target << " -> " << reply.body;
    if (s.error) {
      EXPECT_EQ(errorOf(reply), *s.error) << s.what;
    }
    if (s.allow) {
      EXPECT_EQ(reply.header("Allow"), *s.allow) << s.what;
    }
  }
}

}  // namespace api_test
