// Stepping repeat rules: 10,000 chained steps of common rules, and the catch-up walk at its bound.
// Run: build/backend/bench/repeat_bench
#include <benchmark/benchmark.h>

#include "tasks/tasks_days.hpp"
#include "tasks/tasks_repeat_step.hpp"

namespace {

tasks::Repeat make(const char* kind, std::optional<std::string> by_day = {}, std::optional<std::int64_t> month_day = {},
                   std::optional<std::int64_t> nth = {}) {
  tasks::Repeat rule;
  rule.kind = kind;
  rule.by_day = std::move(by_day);
  rule.month_day = month_day;
  rule.nth = nth;
  rule.anchor = "catch_up";
  return rule;
}

void chain(benchmark::State& state, const tasks::Repeat& rule) {
  const std::int64_t start = *tasks::day_number("2024-05-01");
  for (auto _ : state) {
    std::int64_t day = start;
    for (int i = 0; i < 10000; ++i) day = tasks::step(rule, day);
    benchmark::DoNotOptimize(day);
  }
}

void StepDaily(benchmark::State& state) { chain(state, make("daily")); }
void StepWeeklyMonWedFri(benchmark::State& state) { chain(state, make("weekly", "mon,wed,fri")); }
void StepMonthlyDay31(benchmark::State& state) { chain(state, make("monthly_day", {}, 31)); }
void StepMonthlyLastFriday(benchmark::State& state) { chain(state, make("monthly_nth", "fri", {}, -1)); }

// A daily rule done long after it was due walks its whole bound of further steps.
void NextDueCatchUpAtItsBound(benchmark::State& state) {
  const tasks::Repeat rule = make("daily");
  for (auto _ : state) benchmark::DoNotOptimize(tasks::next_due(rule, 0, 10'000'000));
}

}  // namespace

BENCHMARK(StepDaily)->Unit(benchmark::kMillisecond);
BENCHMARK(StepWeeklyMonWedFri)->Unit(benchmark::kMillisecond);
BENCHMARK(StepMonthlyDay31)->Unit(benchmark::kMillisecond);
BENCHMARK(StepMonthlyLastFriday)->Unit(benchmark::kMillisecond);
BENCHMARK(NextDueCatchUpAtItsBound)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
