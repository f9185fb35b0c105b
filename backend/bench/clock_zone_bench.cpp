// `get_clock_zone` through the real command table, as every page and window asks for it when it loads: without a
// year (fifteen years of the computer's clock periods) and for one year, with TZ unset (the system's
// /etc/localtime, as on a usual desktop), a zone name and a POSIX rule. Goal: under 50 ms without a year, TZ unset
// and set alike. Beside it the same fifteen years found by asking the C library every half hour, the way the
// periods were found before they were read from the zone's own changes.
// Run: build/backend/bench/clock_zone_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "bench_commands.hpp"
#include "common/time_zone.hpp"

namespace {

// The computer's zone for one benchmark; none leaves TZ unset.
void set_zone(const std::optional<std::string>& tz) {
  if (tz) setenv("TZ", tz->c_str(), 1); else unsetenv("TZ");
  tzset();
}

const std::optional<std::string> kZones[] = {std::nullopt, "Europe/Dublin", "CET-1CEST,M3.5.0,M10.5.0/3"};

std::string label_of(const std::optional<std::string>& tz) { return tz ? "TZ=" + *tz : "TZ unset"; }

using bench_commands::Commands;

void clock_zone(benchmark::State& state, std::optional<std::string> tz, vx::json args) {
  set_zone(tz);
  Commands commands;
  for (auto _ : state) {
    const auto answer = commands.call("get_clock_zone", args);
    if (answer.kind == window_shell::Answer::Kind::Failure) state.SkipWithError(answer.failure.c_str());
    benchmark::DoNotOptimize(answer);
  }
}

// Fifteen years of periods, ten back and five ahead, the old way.
void by_looking(benchmark::State& state, std::optional<std::string> tz) {
  set_zone(tz);
  const std::int64_t now = std::time(nullptr) / 60, year = 366 * 1440;
  for (auto _ : state) benchmark::DoNotOptimize(time_zone::periods_by_looking(now - 10 * year, now + 5 * year));
}

const int kRegistered = [] {
  for (const auto& tz : kZones) {
    benchmark::RegisterBenchmark(("get_clock_zone/" + label_of(tz)).c_str(), clock_zone, tz, vx::json::object())
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("get_clock_zone/year 2031/" + label_of(tz)).c_str(), clock_zone, tz,
                                 vx::json{{"year", 2031}})
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("periods_by_looking/15 years/" + label_of(tz)).c_str(), by_looking, tz)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
  }
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
