// The assistant store's two reads a page waits for: a page of 40 messages out of a conversation of 100,000 (goal:
// under 20 ms) and the list of 1,000 conversations with their previews (goal: under 100 ms), on a plain and on an
// encrypted database.
// Run: build/backend/bench/assistant_store_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "assistant/store/assistant_store.hpp"
#include "protection/data_lock.hpp"
#include "protection/sql.hpp"

namespace {

// One conversation of 100,000 messages, and 1,000 more with five messages each.
constexpr const char* kFill = R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1001)
INSERT INTO conversation (uid, title, created_at, updated_at)
SELECT printf('%032x', i), 'Conversation ' || i, '2026-01-01 08:00:00', printf('2026-01-01 %02d:%02d:00', i / 60 % 24, i % 60)
FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)
INSERT INTO message (uid, conversation_id, role, text, kind, status, created_at, updated_at)
SELECT printf('m%031x', i), 1, CASE WHEN i % 2 THEN 'user' ELSE 'assistant' END,
       'Message number ' || i || ' with a little text to make it a realistic length for a chat line.',
       CASE WHEN i % 50 = 0 THEN 'draft' ELSE 'chat' END, 'complete', '2026-01-01 08:00:00', '2026-01-01 08:00:00'
FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)
INSERT INTO message (uid, conversation_id, role, text, created_at, updated_at)
SELECT printf('k%031x', i), 2 + i % 1000, 'user', 'Short message ' || i, '2026-01-01 08:00:00', '2026-01-01 08:00:00'
FROM n;
)sql";

// Each mode has its own file, so a database written with the key is not opened without it, or the
// other way round.
std::filesystem::path file_for(bool encrypted) {
  return std::filesystem::temp_directory_path() /
         (std::string("voxmere-assistant-bench-") + (encrypted ? "e" : "p") + ".sqlite");
}

// Sets the lock state for the whole process, which decides how the next `open` treats its file. It
// must therefore run before each open, with the same flag as `file_for`.
void use(bool encrypted) {
  data_lock::set_state({});
  if (encrypted) {
    std::uint8_t bytes[32];
    // The key is computed, so the benchmarks reopen the encrypted file with the key it was filled
    // with. The values run 3, 10, 17 and so on up to 220, which still fits a byte.
    for (int i = 0; i < 32; ++i) bytes[i] = std::uint8_t(i * 7 + 3);
    data_lock::set_state({data_lock::Phase::Ready, history_key::Key(bytes)});
  }
}

void fill_once(bool encrypted) {
  use(encrypted);
  // The fill inserts fixed uids, so it has to start from an empty database.
  std::filesystem::remove(file_for(encrypted));
  auto db = assistant_store::open(file_for(encrypted));
  // One transaction spans all three inserts, so they are committed to disk once.
  sql::exec(db.get(), "BEGIN");
  sql::exec(db.get(), kFill);
  sql::exec(db.get(), "COMMIT");
}

}  // namespace

int main(int argc, char** argv) {
  fill_once(false);
  fill_once(true);
  // The lambdas take `encrypted` by value because they run long after this loop has ended, inside
  // `RunSpecifiedBenchmarks`.
  for (bool encrypted : {false, true}) {
    const std::string kind = encrypted ? "encrypted" : "plain";
    benchmark::RegisterBenchmark(("Page40Of100000/newest/" + kind).c_str(), [encrypted](benchmark::State& state) {
      // The second fill leaves the process in encrypted mode, and the registered benchmarks
      // alternate between modes, so each one sets its own state before opening.
      use(encrypted);
      auto db = assistant_store::open(file_for(encrypted));
      // Read once before the loop, so that only the page itself is timed.
      const auto conversation = assistant_store::get_conversation(db.get(), 1);
      for (auto _ : state) benchmark::DoNotOptimize(assistant_store::page(db.get(), conversation, std::nullopt, 40));
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Page40Of100000/middle/" + kind).c_str(), [encrypted](benchmark::State& state) {
      use(encrypted);
      auto db = assistant_store::open(file_for(encrypted));
      const auto conversation = assistant_store::get_conversation(db.get(), 1);
      // The big conversation's messages are the first ones inserted into a new file, so 50000 lies
      // halfway through its 100,000. This shows whether a page deep in the history costs more than
      // the newest one.
      for (auto _ : state) benchmark::DoNotOptimize(assistant_store::page(db.get(), conversation, 50000, 40));
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("ListConversations1000/" + kind).c_str(), [encrypted](benchmark::State& state) {
      use(encrypted);
      auto db = assistant_store::open(file_for(encrypted));
      std::size_t listed = 0;
      for (auto _ : state) {
        const auto list = assistant_store::list_conversations(db.get(), false);
        listed = list.size();
        benchmark::DoNotOptimize(list);
      }
      // Reports how many conversations the last call returned, to hold against the 1,001 that the
      // fill creates.
      state.counters["listed"] = static_cast<double>(listed);
    })->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // The files are reopened by each benchmark, so they can only go once all of them have run.
  for (bool encrypted : {false, true}) std::filesystem::remove(file_for(encrypted));
  return 0;
}
