#pragma once
// The connection details scripts/test-services writes: the file named by VANTELORA_TEST_SERVICES_ENV, or
// the script's default place.
#include <map>
#include <optional>
#include <string>

namespace testing_services {

// The VANTELORA_TEST_* variables of the file, or nothing when the servers are not running.
std::optional<std::map<std::string, std::string>> load();

inline constexpr const char* skipMessage =
    "database servers not running: start them with scripts/test-services start (make test does)";

// A loopback port that accepts connections and never says a word: the kernel completes the handshake
// from the listen queue. The socket closes with the object.
class SilentServer {
public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  int port() const { return port_; }

private:
  int fd_ = -1;
  int port_ = 0;
};

// A loopback port nothing listens on.
int closedPort();

}  // namespace testing_services
