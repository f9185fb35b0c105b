// The prompt store's reads over 10,000 prompts, once on a plain and once on an encrypted store: a page of a text
// search, a page with facet filters (no text), and the distinct values of a facet. The goal is under 10 ms each.
// The stores are built once per kind before the first measurement.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_words.hpp"
#include "library/prompts.hpp"
#include "library/prompts_sql.hpp"

namespace {

constexpr int kPrompts = 10000;

// 2,400 made-up words, so that one word is in a few percent of the bodies, as in real prompts.
const std::vector<std::string> kWords = bench_words::made_up();
const char* const kCategories[] = {"Everyday", "Coding", "Writing", "Testing & QA", "Deployment", "Summarization"};
const char* const kAudiences[] = {"Everyone", "Developers", "Writers and marketers", "Founders and managers",
                                  "Analysts", "Servers and deployment"};

std::optional<history_key::Key> key_for(bool encrypted) {
  if (!encrypted) return std::nullopt;
  std::uint8_t bytes[32];
  for (int i = 0; i < 32; ++i) bytes[i] = std::uint8_t(i * 11 + 5);
  return history_key::Key(bytes);
}

std::string sentence(std::mt19937& random, int words) {
  std::string text;
  for (int i = 0; i < words; ++i) text += std::string(i ? " " : "") + kWords[random() % kWords.size()];
  return text;
}

sqlite3* store(bool encrypted) {
  static std::map<bool, prompts::Connection> stores;
  auto& db = stores[encrypted];
  if (db) return db.get();
  const auto path = std::filesystem::temp_directory_path() /
                    (std::string("voxmere-prompts-bench-") + (encrypted ? "encrypted" : "plain") + ".sqlite");
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path.string() + suffix);
  db = data_lock::open_with(path, key_for(encrypted));
  prompts::init_schema(db.get());
  std::mt19937 random(42);
  prompts::sql::exec(db.get(), "BEGIN");
  for (int i = 0; i < kPrompts; ++i) {
    prompts::PromptInput in;
    in.title = sentence(random, 4);
    in.summary = sentence(random, 12);
    in.body = sentence(random, 150) + " [client name]";  // a body of about a thousand characters
    in.category = kCategories[random() % std::size(kCategories)];
    in.audience = kAudiences[random() % std::size(kAudiences)];
    in.tags = {kWords[random() % kWords.size()], kWords[random() % kWords.size()]};
    in.works_with = {"chat"};
    in.source = "catalogue";
    in.source_id = i;
    prompts::insert(db.get(), i % 3 == 0 ? "user" : "library", in, prompts::derive_variables(in.body, {}));
  }
  prompts::sql::exec(db.get(), "COMMIT");
  return db.get();
}

void text_page(benchmark::State& state, bool encrypted) {
  sqlite3* db = store(encrypted);
  // One whole word and the start of another, as someone types: "banu" is in about one body in twenty.
  prompts::Query q{.scope = "library", .text = "banu ste"};
  for (auto _ : state) benchmark::DoNotOptimize(prompts::search_page(db, q));
}

void facet_page(benchmark::State& state, bool encrypted) {
  sqlite3* db = store(encrypted);
  prompts::Query q{.scope = "library", .category = "Coding", .audience = "Developers", .works_with = "chat"};
  for (auto _ : state) benchmark::DoNotOptimize(prompts::search_page(db, q));
}

void facet_list(benchmark::State& state, bool encrypted) {
  sqlite3* db = store(encrypted);
  for (auto _ : state) benchmark::DoNotOptimize(prompts::facet_values(db, "audience", "library"));
}

void BM_TextPagePlain(benchmark::State& s) { text_page(s, false); }
void BM_TextPageEncrypted(benchmark::State& s) { text_page(s, true); }
void BM_FacetPagePlain(benchmark::State& s) { facet_page(s, false); }
void BM_FacetPageEncrypted(benchmark::State& s) { facet_page(s, true); }
void BM_FacetValuesPlain(benchmark::State& s) { facet_list(s, false); }
void BM_FacetValuesEncrypted(benchmark::State& s) { facet_list(s, true); }

}  // namespace

BENCHMARK(BM_TextPagePlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextPageEncrypted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FacetPagePlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FacetPageEncrypted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FacetValuesPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FacetValuesEncrypted)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
