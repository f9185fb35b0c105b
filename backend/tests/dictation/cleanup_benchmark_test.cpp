// "Test speed" against the stand-in engine: an engine started for the benchmark is stopped again when AI clean-up
// is off, one already running is left alone, and a missing model gives the start-failure sentence.
#include <gtest/gtest.h>

#include "dictation/cleanup_benchmark.hpp"
#include "engines_fixture.hpp"

namespace {

class CleanupBenchmark : public test_support::EnginesTest {
 protected:
  vx::json run() { return cleanup_benchmark::benchmark_cleanup_model_blocking(dir.path()); }
};

TEST_F(CleanupBenchmark, StartsMeasuresAndStopsAnEngineThatWasOff) {
  use_stand_in({"--stand-in-health-503-ms", "1200"});
  auto result = run();
  EXPECT_EQ(result["sample"], cleanup_benchmark::kSentence);  // the stand-in's quotes are stripped
  EXPECT_TRUE(result["ms"].is_number_unsigned());
  EXPECT_FALSE(brain_server::brain_server_running(dir.path()));
  // 503 for a while, then ready; two clean-up requests (the warm-up of the engine start may add one).
  EXPECT_GE(requests_of("GET /health auth=none"), 2);
  EXPECT_GE(requests_of("POST /v1/chat/completions auth=ok"), 2);
}

TEST_F(CleanupBenchmark, LeavesARunningEngineRunning) {
  change([](settings::AppSettings& s) { s.ai_polish_enabled = true; });
  brain_server::spawn_brain_server_inner(dir.path());
  auto pid = brain_server::brain_engine_pid();
  run();
  EXPECT_EQ(brain_server::brain_engine_pid(), pid);
  EXPECT_EQ(log.count("[brain] llama-server starting"), 1);
}

TEST_F(CleanupBenchmark, WithoutTheModelTheEngineCannotStart) {
  std::filesystem::remove(models() / "qwen3-4b-instruct-2507-q4_k_m.gguf");
  try {
    run();
    FAIL() << "the benchmark ran without a model";
  } catch (const vx::Failure& failure) {
    EXPECT_STREQ(failure.what(), "The cleanup engine could not be started. Check that the cleanup model is downloaded.");
  }
}

}  // namespace
