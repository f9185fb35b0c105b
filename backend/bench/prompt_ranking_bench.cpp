// Ranking the person's prompts against the words of a chat message, as the find answer does with the body
// counting: 500 prompts of about a thousand characters each, for a query of two words that some of them hold and
// for one that none holds. The goal is under 5 ms each.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "assistant/answers/assistant_library.hpp"
#include "bench_words.hpp"

namespace {

const std::vector<std::string> kWords = bench_words::made_up();

std::string sentence(std::mt19937& random, int words) {
  std::string text;
  for (int i = 0; i < words; ++i) text += std::string(i ? " " : "") + kWords[random() % kWords.size()];
  return text;
}

const std::vector<assistant_library::PromptItem>& prompts() {
  static const std::vector<assistant_library::PromptItem> items = [] {
    std::mt19937 random(7);
    std::vector<assistant_library::PromptItem> made;
    for (int i = 0; i < 500; ++i)
      made.push_back({sentence(random, 4), sentence(random, 12), sentence(random, 150) + " [client name]",
                      {kWords[random() % kWords.size()], kWords[random() % kWords.size()]}, "Writing", i, i % 7 == 0});
    return made;
  }();
  return items;
}

void Ranked(benchmark::State& state, const std::string& query) {
  const auto& items = prompts();
  for (auto _ : state) benchmark::DoNotOptimize(assistant_library::ranked(items, query, true));
}

}  // namespace

BENCHMARK_CAPTURE(Ranked, two_words, kWords[3] + " " + kWords[10])->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ranked, no_match, std::string("zzqxv"))->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
