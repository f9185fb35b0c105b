// Backups: create_backup of 500 dictations with 1 MiB recordings each, locked with the writers' key settings
// (export, sync, read-back and verification; goal 100 MB/s or more, and a peak memory that does not grow with the
// history, shown as the "peak_rss_mb" counter beside the run of 100 dictations), and a locked set of 21 files
// with the writers' key settings, each file with its own salt: inspect_file of its newest file and restore_set of
// all 21 into an empty data folder (goal: each under 2 s, the keys derived side by side; "derivation_ms" is one
// derivation's time here, "at_once" how many ran together).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <random>

#include "backup/backup_data.hpp"
#include "backup/backup_run_create.hpp"
#include "backup/backup_run_inspect.hpp"
#include "backup/backup_run_keys.hpp"
#include "backup/backup_run_restore.hpp"
#include "library/history_db.hpp"
#include "platform/data_folder.hpp"
#include "protection/data_lock.hpp"
#include "protection/sql.hpp"

namespace {

namespace fs = std::filesystem;
constexpr const char* kPassphrase = "bench passphrase of decent length";

fs::path fresh(const std::string& name) {
  fs::path path = fs::temp_directory_path() / ("voxmere-bench-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(path);
  fs::create_directories(path);
  return path;
}

void fill(int dictations) {
  auto db = history_db::open_history_db();
  std::mt19937 random(7);
  std::vector<std::uint8_t> audio(1u << 20);
  sql::exec(db.get(), "BEGIN");
  for (int i = 0; i < dictations; ++i) {
    for (auto& b : audio) b = std::uint8_t(random());
    sql::Statement insert(db.get(), "INSERT INTO History(timestamp, asrText, audio) VALUES ('2026-01-01', 'words', ?1)");
    insert.bind_blob(1, audio).run();
  }
  sql::exec(db.get(), "COMMIT");
}

double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

void BM_CreateLockedBackup(benchmark::State& state) {
  const int dictations = int(state.range(0));
  const fs::path data = fresh("data-" + std::to_string(dictations));
  const fs::path folder = fresh("backups-" + std::to_string(dictations));
  data_lock::set_state({});
  data_folder::set_data_dir_override(data);
  fill(dictations);
  std::atomic<std::uint8_t> cancel{0};
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    auto stores = backup_data::open_backup_stores(data, false);
    backup_run::BackupPlan plan;
    plan.passphrase = kPassphrase;
    auto summary = backup_run::create_backup(folder, stores, "1.0.4", plan, cancel, {});
    bytes += summary.bytes;
    fs::remove(summary.path);
  }
  state.SetBytesProcessed(std::int64_t(bytes));
  state.counters["peak_rss_mb"] = peak_rss_mb();
  data_folder::set_data_dir_override({});
  fs::remove_all(data);
  fs::remove_all(folder);
}
BENCHMARK(BM_CreateLockedBackup)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(1);

// A full backup and 20 updates, each with a dictation of its own.
std::vector<fs::path> locked_set(const fs::path& data, const fs::path& folder) {
  std::atomic<std::uint8_t> cancel{0};
  std::optional<backup_run::BackupSummary> first, last;
  std::vector<fs::path> paths;
  for (int i = 0; i < 21; ++i) {
    {
      auto db = history_db::open_history_db();
      sql::exec(db.get(), "INSERT INTO History(timestamp, asrText) VALUES ('2026-01-01 10:00:00.000 +00:00', 'words')");
    }
    auto stores = backup_data::open_backup_stores(data, false);
    backup_run::BackupPlan plan;
    plan.passphrase = kPassphrase;
    plan.seq = std::uint32_t(i);
    if (first) {
      plan.since = last->upto;
      backup_crypto::SetId id{};
      for (int b = 0; b < 16; ++b) id[b] = std::uint8_t(std::stoi(first->set_id.substr(2 * b, 2), nullptr, 16));
      plan.set_id = id;
    }
    last = backup_run::create_backup(folder, stores, "1.0.4", plan, cancel, {});
    if (!first) first = last;
    paths.push_back(last->path);
  }
  return paths;
}

void one_derivation(benchmark::State& state) {
  std::uint8_t salt[16] = {};
  auto start = std::chrono::steady_clock::now();
  backup_crypto::derive_key(kPassphrase, salt, backup_crypto::kWriterSettings);
  state.counters["derivation_ms"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  state.counters["at_once"] = double(backup_run::derivations_at_once(21, backup_crypto::kWriterSettings.memory_kib));
}

// A locked set made from its own data folder, with the time of one key derivation; both folders go at the end.
struct LockedSetRun {
  LockedSetRun(const std::string& name, benchmark::State& state)
      : data(fresh("data-" + name)), folder(fresh(name)) {
    data_lock::set_state({});
    data_folder::set_data_dir_override(data);
    paths = locked_set(data, folder);
    one_derivation(state);
  }
  ~LockedSetRun() {
    data_folder::set_data_dir_override({});
    fs::remove_all(data);
    fs::remove_all(folder);
  }
  fs::path data, folder;
  std::vector<fs::path> paths;
};

void BM_InspectLockedSet(benchmark::State& state) {
  const LockedSetRun set("set", state);
  for (auto _ : state) benchmark::DoNotOptimize(backup_run::inspect_file(set.paths.back(), std::string(kPassphrase)));
}
BENCHMARK(BM_InspectLockedSet)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RestoreLockedSet(benchmark::State& state) {
  const LockedSetRun set("restore-set", state);
  const backup_run::RestoreRequest request{set.paths, std::string(kPassphrase), true, true, true, true, true, true, true};
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path target = fresh("restore-set-target");
    data_folder::set_data_dir_override(target);
    state.ResumeTiming();
    backup_run::restore_set(target, request, [](auto&&...) {}, {});
    state.PauseTiming();
    fs::remove_all(target);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RestoreLockedSet)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
