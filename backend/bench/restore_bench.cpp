// Restore: a backup of 20,000 dictations, 2,000 notes and 5,000 tasks brought into an empty data folder (goal:
// under 5 s), and the same file brought in again, everything already here (goal: under 3 s). The backup is
// unlocked, so the figures are the reading, checking and merging alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "backup/backup_data.hpp"
#include "backup/backup_run_create.hpp"
#include "backup/backup_run_restore.hpp"
#include "library/history_db.hpp"
#include "platform/data_folder.hpp"
#include "protection/data_lock.hpp"
#include "protection/sql.hpp"
#include "tasks/tasks.hpp"

namespace {

namespace fs = std::filesystem;

// Fills a source folder, makes one backup file of it, then restores that file twice into the same
// target and times each pass separately. The data folder is a process-wide override, so it points
// at the source while the backup is made and at the target during the restores. Folder names carry
// the process id, which keeps two runs at the same time apart, and whatever an earlier run left
// under the same name is deleted first.
fs::path fresh(const std::string& name) {
  fs::path path = fs::temp_directory_path() / ("voxmere-bench-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(path);
  fs::create_directories(path);
  return path;
}

// The history store is opened without a path, so the caller must already have pointed the data
// folder override at the folder passed here. Each store is filled inside one transaction, because
// otherwise every insert would be a commit of its own.
void fill(const fs::path& data) {
  auto history = history_db::open_history_db();
  sql::exec(history.get(), "BEGIN");
  for (int i = 0; i < 20000; ++i)
    sql::Statement(history.get(), "INSERT INTO History(timestamp, asrText, formattedText) VALUES (?1, ?2, ?2)")
        .bind_all("2026-01-01 10:00:00." + std::to_string(i), "dictation number " + std::to_string(i))
        .run();
  for (int i = 0; i < 2000; ++i)
    sql::Statement(history.get(), "INSERT INTO Notes(createdAt, updatedAt, body) VALUES (?1, ?1, ?2)")
        .bind_all("2026-01-02 10:00:00." + std::to_string(i), "note number " + std::to_string(i))
        .run();
  sql::exec(history.get(), "COMMIT");
  auto tasks = data_lock::open(data / backup_data::kTasksFile);
  tasks::init_schema(tasks.get());
  sql::exec(tasks.get(), "BEGIN");
  // Every row gets its own uid, task-0 to task-4999, so no two tasks in the backup can be taken
  // for the same one.
  for (int i = 0; i < 5000; ++i)
    sql::Statement(tasks.get(), "INSERT INTO task(uid, title, created_at, updated_at) VALUES (?1, ?2, 'c', 'u')")
        .bind_all("task-" + std::to_string(i), "Task " + std::to_string(i))
        .run();
  sql::exec(tasks.get(), "COMMIT");
}

void BM_RestoreIntoAnEmptyFolderThenAgain(benchmark::State& state) {
  const fs::path source = fresh("restore-source");
  const fs::path folder = fresh("restore-backups");
  data_lock::set_state({});
  data_folder::set_data_dir_override(source);
  fill(source);
  std::atomic<std::uint8_t> cancel{0};
  fs::path file;
  {
    // The block closes the source stores as soon as the backup is written; only the file's path is
    // kept.
    auto stores = backup_data::open_backup_stores(source, false);
    file = backup_run::create_backup(folder, stores, "1.0.4", {}, cancel, {}).path;
  }
  const backup_run::RestoreRequest request{{file}, std::nullopt, true, true, true, true, true, true, true};
  double first_s = 0, again_s = 0;
  for (auto _ : state) {
    const fs::path target = fresh("restore-target");
    data_folder::set_data_dir_override(target);
    auto timed = [&] {
      const auto start = std::chrono::steady_clock::now();
      backup_run::restore_set(target, request, [](auto&&...) {}, {});
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    first_s = timed();
    // This must follow the first pass on the same target: it measures a merge that finds
    // everything present, so the folder is removed only after both.
    again_s = timed();
    fs::remove_all(target);
  }
  state.counters["into_empty_s"] = first_s;
  state.counters["again_s"] = again_s;
  data_folder::set_data_dir_override({});
  fs::remove_all(source);
  fs::remove_all(folder);
}
// The reported time covers both passes together with making and deleting the target; the two
// counters hold the separate figures in seconds, from the single iteration.
BENCHMARK(BM_RestoreIntoAnEmptyFolderThenAgain)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
