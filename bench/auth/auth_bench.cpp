// The cost of one administrator password verification: paid by every failed or successful login and by
// every request that signs in with Basic credentials.
#include <benchmark/benchmark.h>

#include "httpapi/auth/password.h"

namespace {

void PasswordVerification(benchmark::State& state) {
  auto hash = httpapi::hashPassword("senha-da-loja");
  if (!hash) {
    state.SkipWithError(hash.error().text().c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(httpapi::verifyPassword(*hash, "senha-da-loja"));
}
BENCHMARK(PasswordVerification)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
