// One call over the real bridge with no flood beside it: a plain command call with the token on a fresh
// connection, as the page's first call of a screen makes it, and a small file of the page without the token on a
// fresh connection, as the browser fetches one. The figures for the roads every connection takes from the
// listening socket to its answer; a change of how new connections are taken or sorted must not make them slower.
#include <benchmark/benchmark.h>

#include <httplib.h>

#include <string>

#include "app/assets.hpp"
#include "support/bridge_process.hpp"
#include "support/temp_dir.hpp"

namespace {

// The smallest file of the page assets but the page itself.
std::string smallest_asset() {
  std::string found;
  size_t size = 0;
  for (const std::string& path : assets::paths())
    if (auto bytes = assets::lookup(path); path != "/index.html" && bytes && (found.empty() || bytes->size() < size)) {
      size = bytes->size();
      found = path;
    }
  return found;
}

void PlainCallOnAFreshConnection(benchmark::State& state) {
  test_support::TempDir dir;
  test_support::BridgeProcess bridge(dir.path());
  const httplib::Headers token = {{"Authorization", "Bearer " + bridge.token()}};
  for (auto _ : state) {
    httplib::Client client("127.0.0.1", bridge.port());
    auto result = client.Post("/invoke/get_platform", token, "{}", "application/json");
    if (!result || result->status != 200) state.SkipWithError("a plain call was not answered");
  }
}
BENCHMARK(PlainCallOnAFreshConnection)->Unit(benchmark::kMicrosecond);

void SmallPageFileOnAFreshConnection(benchmark::State& state) {
  test_support::TempDir dir;
  test_support::BridgeProcess bridge(dir.path());
  const std::string path = smallest_asset();
  for (auto _ : state) {
    httplib::Client client("127.0.0.1", bridge.port());
    auto result = client.Get(path.c_str());
    if (!result || result->status != 200) state.SkipWithError("a page file was not answered");
  }
}
BENCHMARK(SmallPageFileOnAFreshConnection)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
