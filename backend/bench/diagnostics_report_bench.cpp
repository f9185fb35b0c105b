// The diagnostics report over a history of 100,000 rows, plain and encrypted: the timing tables counted from the
// database on a fresh connection, and the whole text rendered.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <random>
#include <string>

#include <fmt/format.h>

#include "app/diagnostics_report.hpp"
#include "library/history_db.hpp"
#include "platform/data_folder.hpp"
#include "protection/data_lock.hpp"

namespace {

// The filled files are kept between runs, so a new count takes effect only once the old files are
// deleted.
constexpr int kRows = 100'000;

// No key means a plain file. The key bytes follow a fixed formula, because an encrypted file kept
// from an earlier run must open with the same key.
std::optional<history_key::Key> key_for(bool encrypted) {
  if (!encrypted) return std::nullopt;
  std::uint8_t bytes[32];
  for (int i = 0; i < 32; ++i) bytes[i] = std::uint8_t(i * 11 + 5);
  return history_key::Key(bytes);
}

// The folder is made and set as the data folder once, on the first call; later calls return the
// stored path.
std::filesystem::path folder() {
  static const std::filesystem::path path = [] {
    auto p = std::filesystem::temp_directory_path() / "voxmere-report-bench";
    std::filesystem::create_directories(p);
    data_folder::set_data_dir_override(p);
    return p;
  }();
  return path;
}

// Fills the file on first use and returns it as it is when it exists. A change to the table or the
// rows below therefore needs the old file removed.
std::filesystem::path history_file(bool encrypted) {
  const auto path = folder() / (encrypted ? "history-encrypted.sqlite" : "history-plain.sqlite");
  if (std::filesystem::exists(path)) return path;
  data_lock::Connection db = data_lock::open_with(path, key_for(encrypted));
  sqlite3_exec(db.get(),
               "CREATE TABLE History (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp TEXT NOT NULL, asrText TEXT, "
               "formattedText TEXT, app TEXT, numWords INTEGER, duration REAL, audio BLOB, sttMs INTEGER, engine "
               "TEXT, model TEXT, polishMs INTEGER, polishProvider TEXT, importedFrom TEXT, deletedAt TEXT, "
               "hasAudio INTEGER NOT NULL DEFAULT 0)",
               nullptr, nullptr, nullptr);
  // One transaction for all rows; otherwise each INSERT would commit on its own and filling would
  // take far longer.
  sqlite3_exec(db.get(), "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db.get(),
                     "INSERT INTO History (timestamp, formattedText, numWords, duration, sttMs, engine, polishMs, "
                     "polishProvider) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                     -1, &insert, nullptr);
  // The generator starts anew for each file, so the plain and the encrypted history hold the same
  // rows and their timings compare fairly.
  std::mt19937 random(7);
  const char* engines[] = {"whisper", "apple", "groq"};
  const char* providers[] = {nullptr, "local", "openai"};
  for (int i = 0; i < kRows; ++i) {
    // Days stop at 28 so that the date exists in every month. Row 40 gets month 1 + 4 and day 1 +
    // 12, so 2026-05-13.
    const std::string stamp = fmt::format("2026-{:02}-{:02} 10:00:00.000 +00:00", 1 + i % 12, 1 + i % 28);
    const int words = 10 + int(random() % 70);
    sqlite3_bind_text(insert, 1, stamp.c_str(), -1, SQLITE_TRANSIENT);
    // The string is a temporary that ends with this statement, so SQLite must take its own copy
    // (SQLITE_TRANSIENT). The engine and provider names are literals and can be bound as
    // SQLITE_STATIC.
    sqlite3_bind_text(insert, 2, std::string(words * 6, 'w').c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 3, words);
    sqlite3_bind_double(insert, 4, words * 0.4);
    sqlite3_bind_int(insert, 5, 200 + int(random() % 900));
    sqlite3_bind_text(insert, 6, engines[i % 3], -1, SQLITE_STATIC);
    sqlite3_bind_int(insert, 7, int(random() % 700));
    // The same i % 3 picks engine and provider, so the pairs are fixed: whisper with none, apple
    // with local, groq with openai.
    if (const char* provider = providers[i % 3]) {
      sqlite3_bind_text(insert, 8, provider, -1, SQLITE_STATIC);
    } else {
      // sqlite3_reset keeps the bound values, so without this the row would repeat the provider of
      // the row before.
      sqlite3_bind_null(insert, 8);
    }
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr);
  return path;
}

// Argument 0 is the plain history and 1 the encrypted one. The file is filled before the loop, so
// that time is left out.
void BM_Report(benchmark::State& state) {
  const bool encrypted = state.range(0) == 1;
  const auto path = history_file(encrypted);
  // Fixed facts keep the rendered text independent of the computer it runs on.
  diagnostics_report::SystemFacts facts{"Linux", 8, 4, 16ull << 30, "no battery", "Keep awake", "unknown", true};
  for (auto _ : state) {
    // Opened inside the loop on purpose: opening and closing the connection, with the key when
    // encrypted, are part of the figure.
    data_lock::Connection db = data_lock::open_with(path, key_for(encrypted));
    std::string report = diagnostics_report::render("2026-12-26 12:00:00", facts, diagnostics_report::read_timings(db.get()));
    benchmark::DoNotOptimize(report);
  }
  state.SetLabel(encrypted ? "encrypted" : "plain");
}
BENCHMARK(BM_Report)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
