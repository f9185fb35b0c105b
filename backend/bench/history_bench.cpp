// The history's reads on an encrypted history of 100,000 dictations (10 to 80 words each, every hundredth with a
// 2-second recording) beside a 10,000-row archive: page 0 of get_history and its count as the commands run (open
// and attach included; goal under 50 ms each), a word found in about 100 rows paged and counted on an open
// connection (goal under 5 ms each), and the insights (goal under 200 ms). The files are built once per run in a
// temporary folder; building them takes a while.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_words.hpp"
#include "library/history.hpp"
#include "library/history_db.hpp"
#include "library/history_import.hpp"
#include "library/insights.hpp"
#include "platform/data_folder.hpp"
#include "protection/data_lock.hpp"
#include "protection/sql.hpp"

namespace {

// Rows lie about a minute apart, so the history reaches back some 69 days.
constexpr int kRows = 100000;
constexpr int kArchived = 10000;
// Goes into rows 7, 1007, 2007 and so on up to 99007, which makes 100 matches, and into no archive
// row. The made-up words must not contain it, or the searches find more.
constexpr const char* kRareWord = "quorvexian";

const std::vector<std::string> kWords = bench_words::made_up();

// The rare word comes on top of the asked number of words. The generator is used with a plain
// remainder, so one seed and one word list give the same text on every run.
std::string sentence(std::mt19937& random, int words, bool rare) {
  std::string text;
  for (int i = 0; i < words; ++i) {
    if (i) text += ' ';
    text += kWords[random() % kWords.size()];
  }
  if (rare) text += std::string(" ") + kRareWord;
  return text;
}

// A UTC time in fixed-width text, so that comparing the strings compares the times. The clock is
// read on each call, so a slow build stretches the gaps between rows slightly beyond a minute.
std::string stamp(int minutes_ago) {
  const std::int64_t now = std::int64_t(std::time(nullptr));
  const std::int64_t at = now - std::int64_t(minutes_ago) * 60;
  std::time_t t = at;
  std::tm parts{};
  gmtime_r(&t, &parts);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S.000 +00:00", &parts);
  return text;
}

// Builds both databases in its constructor and deletes them in its destructor. The order matters:
// old files go first, then the folder and the key are set, and only then is a database opened,
// since opening depends on both.
struct Folder {
  std::filesystem::path path = std::filesystem::temp_directory_path() / "voxmere-history-bench";
  Folder() {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    data_folder::set_data_dir_override(path);
    std::uint8_t bytes[32];
    // A fixed key with the bytes 1, 8, 15 and so on up to 218; the same one serves every
    // connection of the run.
    for (int i = 0; i < 32; ++i) bytes[i] = std::uint8_t(i * 7 + 1);
    data_lock::set_state({data_lock::Phase::Ready, history_key::Key(bytes)});
    std::mt19937 random(1);
    // 64,044 bytes of one value: only the size matters here, nothing plays it. With 1,000 such
    // rows the recordings add about 64 MB.
    const std::vector<std::uint8_t> recording(44 + 2 * 16000 * 2, 3);
    {
      auto db = history_db::open_history_db();
      // One transaction for all rows, so the build pays for one commit instead of 100,000.
      sql::exec(db.get(), "BEGIN");
      sql::Statement insert(db.get(),
                            "INSERT INTO History(timestamp, asrText, formattedText, app, numWords, duration, audio) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
      for (int i = 0; i < kRows; ++i) {
        const int words = 10 + int(random() % 71);
        const std::string text = sentence(random, words, i % 1000 == 7);
        // A statement that has run must be reset before SQLite accepts new bindings. Parameter 7
        // is bound on every hundredth row alone, so the rows between rely on the reset to drop the
        // recording.
        insert.reset();
        insert.bind(1, stamp(kRows - i)).bind(2, text).bind(3, text).bind(4, i % 3 ? "Mail" : "Notes");
        insert.bind(5, words).bind(6, 2.0);
        if (i % 100 == 0) insert.bind_blob(7, recording);
        insert.run();
      }
      sql::exec(db.get(), "COMMIT");
    }
    {
      auto archive = history_import::ensure_archive();
      sql::exec(archive.get(), "BEGIN");
      sql::Statement insert(archive.get(),
                            "INSERT INTO History(transcriptEntityId, timestamp, asrText, numWords, sourceApp, "
                            "sourceRowId) VALUES (?1, ?2, ?3, ?4, 'wispr', ?1)");
      for (int i = 0; i < kArchived; ++i) {
        insert.reset();
        // The archive runs from 110,000 to 100,001 minutes ago and the history starts at 100,000,
        // so every archived row is older than every dictation.
        insert.bind(1, "w" + std::to_string(i)).bind(2, stamp(kRows + kArchived - i));
        insert.bind(3, sentence(random, 20, false)).bind(4, 20).run();
      }
      sql::exec(archive.get(), "COMMIT");
    }
    auto db = history_db::open_history_db();
    history_db::attach_archive(db.get());  // the archive's side table and index, once
  }
  ~Folder() { std::filesystem::remove_all(path); }
};

// Built on the first call and removed at normal exit. The library may call a benchmark function
// several times to settle its iteration count, and the static keeps that from building the files
// again.
Folder& folder() {
  static Folder made;
  return made;
}

void PageZeroCommand(benchmark::State& state) {
  // Called before the timed loop, so whichever benchmark runs first does not count the build.
  folder();
  for (auto _ : state) benchmark::DoNotOptimize(history::get_history(0, 40, {}));
}
BENCHMARK(PageZeroCommand)->Unit(benchmark::kMillisecond);

void CountCommand(benchmark::State& state) {
  folder();
  for (auto _ : state) benchmark::DoNotOptimize(history::get_history_count({}));
}
BENCHMARK(CountCommand)->Unit(benchmark::kMillisecond);

void RareWordPageOnOpenConnection(benchmark::State& state) {
  folder();
  auto db = history_db::open_history_db();
  // Whether the archive was attached is passed on to the read, which works on this one connection
  // throughout.
  const bool archive = history_db::attach_archive(db.get());
  for (auto _ : state) benchmark::DoNotOptimize(history::history_page_on(db.get(), archive, 0, 40, {kRareWord}));
}
BENCHMARK(RareWordPageOnOpenConnection)->Unit(benchmark::kMillisecond);

void RareWordCountOnOpenConnection(benchmark::State& state) {
  folder();
  auto db = history_db::open_history_db();
  const bool archive = history_db::attach_archive(db.get());
  std::int64_t found = 0;
  for (auto _ : state) benchmark::DoNotOptimize(found = history::history_count_on(db.get(), archive, {kRareWord}));
  // Shows that the search really matched: about 100 is expected, and another figure means the
  // timing is for a different amount of work.
  state.counters["rows"] = double(found);
}
BENCHMARK(RareWordCountOnOpenConnection)->Unit(benchmark::kMillisecond);

void InsightsCommand(benchmark::State& state) {
  folder();
  std::time_t t = std::time(nullptr);
  std::tm parts{};
  // The day is taken in UTC because the rows are stamped in UTC.
  gmtime_r(&t, &parts);
  char today[16];
  std::strftime(today, sizeof today, "%Y-%m-%d", &parts);
  for (auto _ : state) benchmark::DoNotOptimize(insights::insights(today, 0));
}
BENCHMARK(InsightsCommand)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
