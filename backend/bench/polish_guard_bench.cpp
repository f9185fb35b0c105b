// The edit guard on a 1,000-word dictation and a 1,000-word model answer with scattered edits (goal: under
// 100 ms). Reports the largest single allocation made during one call, which is the alignment table.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "dictation/edit_guards.hpp"

namespace {

std::atomic<bool> watching{false};
std::atomic<std::size_t> largest{0};

void note(std::size_t size) {
  if (!watching.load(std::memory_order_relaxed)) return;
  std::size_t seen = largest.load(std::memory_order_relaxed);
  while (size > seen && !largest.compare_exchange_weak(seen, size)) {
  }
}

const std::vector<std::string> kWords{
    "the", "report", "goes", "to", "finance", "before", "friday", "and", "then", "we", "check", "numbers",
    "with", "team", "so", "it", "is", "ready", "for", "meeting", "on", "monday", "their", "plan", "looks", "fine"};

struct Pair {
  std::string input, output;
};

// A dictation with a correction every 100 words, and an answer that resolves each one and also makes changes
// nobody asked for (a respelling, a dropped word, an added word) every 40 words or so.
Pair dictation_and_answer() {
  std::mt19937 random(20261226);
  std::vector<std::string> spoken, answered;
  for (int k = 0; k < 1000; ++k) {
    std::string word = kWords[random() % kWords.size()];
    if (k % 100 == 50) {
      spoken.insert(spoken.end(), {"tuesday", "scratch", "that"});
      k += 3;
      spoken.push_back("wednesday");
      answered.push_back("Wednesday");
      continue;
    }
    spoken.push_back(word);
    switch (random() % 40) {
      case 0: answered.push_back(word == "their" ? "there" : word + "s"); break;
      case 1: break;
      case 2: answered.insert(answered.end(), {word, "really"}); break;
      case 3: answered.push_back(word + ","); break;
      default: answered.push_back(word);
    }
  }
  auto join = [](const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
  };
  return {join(spoken), join(answered)};
}

void BM_PolishEditGuard(benchmark::State& state) {
  Pair pair = dictation_and_answer();
  const std::vector<std::string> glossary = {"Kubernetes", "Grafana", "Postgres"};
  largest = 0;
  for (auto _ : state) {
    watching = true;
    std::string kept = edit_guards::polish_edit_guard("local", pair.input, pair.output, glossary);
    watching = false;
    benchmark::DoNotOptimize(kept);
  }
  state.counters["table_bytes"] = double(largest.load());
}
BENCHMARK(BM_PolishEditGuard)->Unit(benchmark::kMillisecond);

}  // namespace

void* operator new(std::size_t size) {
  note(size);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

BENCHMARK_MAIN();
