// The cost of the encrypting layer: 100,000 history-like rows inserted (with their full-text index) and 1,000
// ranked full-text queries, once on a plain and once on an encrypted database, in one run. Prints the
// encrypted/plain ratio of each workload at the end (the goal is within 1.3x), from the fastest repetitions.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_words.hpp"
#include "protection/data_lock.hpp"

namespace {

// Must stay a multiple of 1,000: `insert_rows` commits at i % 1000 == 999, so a partial last batch
// would never be committed.
constexpr int kRows = 100000;
constexpr int kQueries = 1000;

// A vocabulary of 2,400 made-up words, so that a word is in about one row in a hundred, as in real history.
const std::vector<std::string> kWords = bench_words::made_up();

std::map<std::string, double> seconds;  // "insert plain" → the fastest of its repetitions

// `emplace` leaves an existing entry as it is, so the second line lowers it when the new time is
// shorter: 4.0, 3.5 and 3.8 s leave 3.5.
void note(const std::string& work, double elapsed) {
  auto [it, fresh] = seconds.emplace(work, elapsed);
  if (!fresh && elapsed < it->second) it->second = elapsed;
}

std::string sentence(std::mt19937& random, int words) {
  std::string text;
  for (int i = 0; i < words; ++i) {
    if (i) text += ' ';
    text += kWords[random() % kWords.size()];
  }
  return text;
}

// Takes the three codes that mean success for exec, prepare and step; any other ends the process,
// as a time taken over failed statements would mean nothing.
void check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "[bench] %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
}

void exec(sqlite3* db, const char* sql) { check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db); }

// No key means a plain database. The bytes are fixed (3, 10, 17 up to 220) so that `search_rows`
// can open the file `insert_rows` encrypted.
std::optional<history_key::Key> key_for(bool encrypted) {
  if (!encrypted) return std::nullopt;
  std::uint8_t bytes[32];
  for (int i = 0; i < 32; ++i) bytes[i] = std::uint8_t(i * 7 + 3);
  return history_key::Key(bytes);
}

std::filesystem::path bench_path(bool encrypted) {
  return std::filesystem::temp_directory_path() /
         (std::string("voxmere-bench-") + (encrypted ? "encrypted" : "plain") + ".sqlite");
}

// SQLite keeps its log and journal beside the main file, and a leftover one must not meet a new
// database. Names that don't exist are passed over without an error.
void remove_database(const std::filesystem::path& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path.string() + suffix);
}

// Builds the database from nothing in each round and leaves the last one on disk for
// `search_rows`. Its own clock runs beside the library's because `main` needs the fastest
// repetition for the ratio.
void insert_rows(benchmark::State& state, bool encrypted) {
  const auto path = bench_path(encrypted);
  for (auto _ : state) {
    state.PauseTiming();
    remove_database(path);
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    auto db = data_lock::open_with(path, key_for(encrypted));
    exec(db.get(), "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL");
    // The index is an external-content table: it reads the text from `history` and is not kept in
    // step by SQLite, so each row is inserted into both under the same id.
    exec(db.get(),
         "CREATE TABLE history(id INTEGER PRIMARY KEY, created_at INTEGER, app TEXT, duration_ms INTEGER, text TEXT);"
         "CREATE VIRTUAL TABLE history_fts USING fts5(text, content='history', content_rowid='id',"
         " tokenize='unicode61');");
    sqlite3_stmt* row = nullptr;
    sqlite3_stmt* index = nullptr;
    check(sqlite3_prepare_v2(db.get(), "INSERT INTO history(created_at, app, duration_ms, text) VALUES (?,?,?,?)", -1,
                             &row, nullptr),
          db.get());
    check(sqlite3_prepare_v2(db.get(), "INSERT INTO history_fts(rowid, text) VALUES (?, ?)", -1, &index, nullptr),
          db.get());
    // A fixed seed gives the plain and the encrypted run the same rows.
    std::mt19937 random(42);
    for (int i = 0; i < kRows; ++i) {
      if (i % 1000 == 0) exec(db.get(), "BEGIN");
      std::string text = sentence(random, 12 + int(random() % 30));
      // The sum is worked out as an int; the last row reaches 1,765,999,940, still below the limit
      // of 2,147,483,647.
      sqlite3_bind_int64(row, 1, 1760000000 + i * 60);
      sqlite3_bind_text(row, 2, "Editor", -1, SQLITE_STATIC);
      sqlite3_bind_int(row, 3, int(random() % 60000));
      sqlite3_bind_text(row, 4, text.c_str(), -1, SQLITE_TRANSIENT);
      check(sqlite3_step(row), db.get());
      sqlite3_reset(row);
      // Read before the index insert, while it still names the new `history` row.
      sqlite3_bind_int64(index, 1, sqlite3_last_insert_rowid(db.get()));
      sqlite3_bind_text(index, 2, text.c_str(), -1, SQLITE_TRANSIENT);
      check(sqlite3_step(index), db.get());
      sqlite3_reset(index);
      if (i % 1000 == 999) exec(db.get(), "COMMIT");
    }
    sqlite3_finalize(row);
    sqlite3_finalize(index);
    // Closing is timed as well, since the last connection moves the write-ahead log into the
    // database file. The statements must be finalized first.
    db.reset();
    note(std::string("insert ") + (encrypted ? "encrypted" : "plain"),
         std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["rows"] = kRows;
}

// Needs the tables and rows that `insert_rows` left in the same mode's file, so the insert
// benchmarks are registered, and run, first.
void search_rows(benchmark::State& state, bool encrypted) {
  const auto path = bench_path(encrypted);
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto db = data_lock::open_with(path, key_for(encrypted));
    sqlite3_stmt* query = nullptr;
    check(sqlite3_prepare_v2(db.get(),
                             "SELECT h.id, h.text FROM history_fts JOIN history h ON h.id = history_fts.rowid "
                             "WHERE history_fts MATCH ? ORDER BY bm25(history_fts) LIMIT 20",
                             -1, &query, nullptr),
          db.get());
    std::mt19937 random(7);
    std::int64_t found = 0;
    for (int q = 0; q < kQueries; ++q) {
      // Two words side by side mean AND in FTS5. With about 1.1% of rows holding a given word,
      // both meet in some 12 of 100,000 on average, below the limit of 20.
      std::string match = kWords[random() % kWords.size()] + " " + kWords[random() % kWords.size()];
      sqlite3_bind_text(query, 1, match.c_str(), -1, SQLITE_TRANSIENT);
      int rc;
      while ((rc = sqlite3_step(query)) == SQLITE_ROW) ++found;
      check(rc, db.get());
      sqlite3_reset(query);
    }
    sqlite3_finalize(query);
    benchmark::DoNotOptimize(found);
    note(std::string("search ") + (encrypted ? "encrypted" : "plain"),
         std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["queries"] = kQueries;
}

void BM_InsertPlain(benchmark::State& s) { insert_rows(s, false); }
void BM_InsertEncrypted(benchmark::State& s) { insert_rows(s, true); }
void BM_SearchPlain(benchmark::State& s) { search_rows(s, false); }
void BM_SearchEncrypted(benchmark::State& s) { search_rows(s, true); }

// Each workload runs a few times; the ratio compares the fastest runs, which a busy machine disturbs least.
BENCHMARK(BM_InsertPlain)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InsertEncrypted)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchPlain)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchEncrypted)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const char* work : {"insert", "search"}) {
    auto plain = seconds.find(std::string(work) + " plain");
    auto encrypted = seconds.find(std::string(work) + " encrypted");
    // A filter on the command line can leave a workload out; its ratio is then not printed.
    if (plain != seconds.end() && encrypted != seconds.end() && plain->second > 0)
      std::printf("%s: encrypted/plain = %.2f (goal: within 1.30)\n", work, encrypted->second / plain->second);
  }
  // Removed here and not after each benchmark, because the searches reuse the inserted files.
  remove_database(bench_path(false));
  remove_database(bench_path(true));
  return 0;
}
