// Fitting a runtime step's context: `assemble` over a 40-item chat tail and three exchanges of 8,000 characters
// each, with a job, a plan, receipts and an overview, on the local engine at a window of 8,192 tokens and on a
// cloud engine (goal: under 5 ms each).
#include <benchmark/benchmark.h>

#include "assistant/engine/assistant_ctx2.hpp"
#include "assistant/runtime/assistant_tools2.hpp"
#include "bench_words.hpp"

namespace {

// Picks every seventh word of the vocabulary, beginning at `from` and wrapping at its end, so the
// same arguments give the same text each time: from 5, five words are numbers 5, 12, 19, 26 and
// 33. The static list is built on the first call only.
std::string sentence(std::size_t from, std::size_t words) {
  static const std::vector<std::string> vocabulary = bench_words::made_up();
  std::string text;
  for (std::size_t i = 0; i < words; ++i) text += (i ? " " : "") + vocabulary[(from + i * 7) % vocabulary.size()];
  return text;
}

// Owns everything a step is fitted from. `context` hands out copies of the lists but bare pointers
// to `job` and `world`, so a Material must stay alive and in place as long as a StepContext made
// from it is used.
struct Material {
  std::vector<assistant_ctx2::TailItem> tail;
  std::vector<assistant_ctx2::Exchange> exchanges;
  std::vector<std::string> facts;
  std::vector<assistant_jobs::Entity> entities;
  assistant_jobs::Job job;
  assistant_tools2::World world;

  Material() {
    for (std::size_t i = 0; i < 40; ++i)
      tail.push_back({"Hi, could you please " + sentence(i * 31, 40) + "? Thanks so much!", i % 2 ? "assistant" : "user",
                      i % 5 == 0});
    for (std::size_t i = 0; i < 3; ++i) {
      assistant_ctx2::Exchange exchange;
      exchange.calls.push_back({"call_" + std::to_string(i), "find_tasks", {{"text", "milk"}, {"limit", 20}}});
      std::string result;
      while (result.size() < 8000) result += std::to_string(result.size()) + "|" + sentence(result.size(), 6) + "|todo\n";
      // The loop above stops at the first row that reaches 8,000 characters; the cut makes each
      // result exactly that long, even if it then ends inside a row. The id is the one given to
      // the call above.
      exchange.results.push_back({"call_" + std::to_string(i), result.substr(0, 8000), false});
      exchanges.push_back(std::move(exchange));
    }
    for (std::size_t i = 0; i < 12; ++i) facts.push_back("likes " + sentence(i * 13, 5));
    // Ids 900 to 929 here and 0 to 24 in the job below don't overlap, so no entity repeats
    // another.
    for (std::int64_t i = 0; i < 30; ++i) entities.push_back({"task", 900 + i, sentence(i * 3, 4), "found"});
    job.goal = sentence(5, 60);
    for (std::uint32_t n = 1; n <= 6; ++n) job.plan.push_back({n, sentence(n * 11, 8), n == 1 ? "doing" : "todo"});
    for (std::uint32_t i = 1; i <= 40; ++i) job.receipts.push_back({i, "found " + sentence(i, 5)});
    for (std::int64_t i = 0; i < 25; ++i) job.entities.push_back({"task", i, sentence(i * 17, 4), "made"});
    world.headline = "120 open, 4 overdue, 9 due today, 3 goals in progress";
    for (const char* group : {"Overdue", "Today", "Next 7 days"}) {
      std::vector<std::string> rows;
      for (int i = 0; i < 20; ++i) rows.push_back(std::to_string(i) + "|" + sentence(i * 5, 5) + "|2026-12-28|todo");
      world.groups.emplace_back(group, rows);
    }
    world.omitted = 14;
  }

  assistant_ctx2::StepContext context(bool cloud) const {
    assistant_ctx2::StepContext c;
    c.cloud = cloud;
    // Just the flag, the window and the tool catalogue differ between the two engines; the
    // material is the same.
    c.window = cloud ? 24000 : 8192;
    c.profile = {"Tavio", "mornings, short lists", sentence(1, 30), std::string("Ann"), true};
    c.summary = sentence(3, 150);
    c.facts = facts;
    c.tools_text = assistant_tools2::catalogue(cloud);
    c.tail = tail;
    c.entities = entities;
    c.exchanges = exchanges;
    c.words = "Hi, could you please move the dentist to Friday and " + sentence(9, 30) + "?";
    c.day = 20814;
    c.minute = 545;
    c.utc_offset = 60;
    c.job = &job;
    c.world = &world;
    c.first_step = true;
    return c;
  }
};

void BM_AssembleLocal8192(benchmark::State& state) {
  const Material material;
  // Building the context stays outside the loop, and each round assembles from the same const
  // input, so the time is that of `assemble` alone.
  const auto context = material.context(false);
  for (auto _ : state) benchmark::DoNotOptimize(assistant_ctx2::assemble(context));
}
BENCHMARK(BM_AssembleLocal8192)->Unit(benchmark::kMicrosecond);

void BM_AssembleCloud(benchmark::State& state) {
  const Material material;
  const auto context = material.context(true);
  for (auto _ : state) benchmark::DoNotOptimize(assistant_ctx2::assemble(context));
}
BENCHMARK(BM_AssembleCloud)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
