// The when-phrase reader on typical task lines: a fixed mix of 10,000 lines of about 40 bytes, from lines with
// no when-words to a repeat with a time, a length and a reminder, parsed one after another (goal: all of them
// in under 50 ms); and one line of 2,000 bytes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tasks/task_parse.hpp"

namespace {

const std::vector<std::string>& typical_lines() {
  static const std::vector<std::string> mix = {
      "buy oat milk and bread on the way home",
      "call the bank about the mortgage papers",
      "pay rent tomorrow before the office opens",
      "dentist next Tuesday at 4pm for an hour",
      "send the slides to Priya by Friday at 5",
      "water the plants every Monday and Thursday",
      "team standup every weekday at 9:30 for 15 min",
      "gym every other day at 7am for 45 minutes",
      "remind me to renew the passport in 3 weeks",
      "review budget 5 March, remind me the day before",
      "book flights for the 12th of next month",
      "every 2nd Tuesday at 6pm review, remind me 30 minutes before",
      "quarterly tax return due end of the month",
      "pick up the kids at 3-5 tomorrow afternoon",
      "draft the report this weekend, deadline: Monday",
      "read two chapters tonight for half an hour",
  };
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> out;
    for (int k = 0; k < 10000; ++k) out.push_back(mix[k % mix.size()]);
    return out;
  }();
  return lines;
}

void TenThousandTypicalLines(benchmark::State& state) {
  const auto& lines = typical_lines();
  for (auto _ : state) {
    for (const auto& line : lines) benchmark::DoNotOptimize(task_parse::parse_when(line, "2024-03-20", "10:00"));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(TenThousandTypicalLines)->Unit(benchmark::kMillisecond);

void OneLongLine(benchmark::State& state) {
  std::string line;
  const auto& lines = typical_lines();
  for (std::size_t k = 0; line.size() < 2000; ++k) line += lines[k] + ", ";
  line.resize(2000);
  for (auto _ : state) benchmark::DoNotOptimize(task_parse::parse_when(line, "2024-03-20", "10:00"));
}
BENCHMARK(OneLongLine)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
