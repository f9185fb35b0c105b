// The word-level correction plan at its largest allowed table: 2,000 live words against 2,000 final words
// (4,000,000 cells), with a changed word every hundred words. Goal: under 200 ms per plan.
#include <benchmark/benchmark.h>

#include <string>

#include "dictation/correction_plan.hpp"

namespace {

std::string words(int count, bool corrected) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i) text += ' ';
    text += (corrected && i % 100 == 50) ? "fixed" + std::to_string(i) : "word" + std::to_string(i % 37);
  }
  return text;
}

void PlanPatchAtTheCellCap(benchmark::State& state) {
  const std::string live = words(2000, false), final_text = words(2000, true);
  for (auto _ : state) benchmark::DoNotOptimize(correction_plan::plan_patch(live, final_text, {"Voxmere"}));
}
BENCHMARK(PlanPatchAtTheCellCap)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
