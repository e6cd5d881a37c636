// The fake Bling service as a program of its own (see fake_bling.h for the flags).
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include "support/fake_bling.h"

namespace {

// Runs the fake service as a process until it is told to stop. The command line is read as pairs
// of flag and value into the options and product counts, the account is filled before the server
// starts, and main then only waits while requests are answered in the background. The signal
// handler does nothing but set this flag, which main polls every 100 ms.
std::atomic<bool> stopping{false};

extern "C" void onSignal(int) { stopping = true; }

}  // namespace

int main(int argc, char** argv) {
  fake_bling::Options options;
  int port = 0;
  int products = 20;
  int inactive = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--port") {
      port = std::stoi(value);
    } else if (flag == "--products") {
      products = std::stoi(value);
    } else if (flag == "--inactive") {
      inactive = std::stoi(value);
    } else if (flag == "--client-id") {
      options.clientId = value;
    } else if (flag == "--client-secret") {
      options.clientSecret = value;
    } else if (flag == "--redirect-uri") {
      options.redirectURI = value;
    } else if (flag == "--expires-in") {
      options.expiresIn = std::stoll(value);
    } else {
      std::fprintf(stderr, "fake_bling: unknown flag %s\n", argv[i]);
      return 2;
    }
  }
  auto catalogue = fake_bling::activeProducts(products);
  // Inactive ids follow on from the active ones: with 20 products and 5 inactive, ids 1 to 20 stay
  // active and 21 to 25 get "I".
  for (auto& p : fake_bling::activeProducts(inactive, products + 1)) {
    p.situacao = "I";
    catalogue.push_back(std::move(p));
  }
  fake_bling::FakeBling fake(options);
  fake.setProducts(std::move(catalogue));
  if (auto s = fake.start("127.0.0.1:" + std::to_string(port)); !s) {
    std::fprintf(stderr, "fake_bling: %s\n", s.error().text().c_str());
    return 1;
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  std::printf("fake_bling listening on %s\n", fake.origin().c_str());
  // Piped stdout is block buffered, so without the flush a parent waiting for this line would not
  // see it.
  std::fflush(stdout);
  while (!stopping) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return 0;
}
