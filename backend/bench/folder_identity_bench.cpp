// What the data folder's identity check adds to a write: every store write and every whole-file save first looks
// whether the held folder's path still leads to the folder this copy locked (one stat of the folder). Measured
// beside one committed row of a store in that folder (its own transaction, as a command's write is), one
// whole-file save and one whole-file read (which looks too, to read a moved folder where it began), so the
// figure reads as the share of each it costs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/files.hpp"
#include "common/folder_state.hpp"
#include "protection/data_lock.hpp"
#include "protection/sql.hpp"

namespace {

namespace fs = std::filesystem;

// A folder of the benchmark's own, held as the data folder is.
const fs::path& held_folder() {
  static const fs::path folder = [] {
    fs::path made = fs::temp_directory_path() / ("vx-folder-identity-" + std::to_string(::getpid()));
    fs::create_directories(made);
    // Held by its descriptor, as the running copy holds it: a store's journal is reached through it.
    const int fd = ::open(made.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat identity {};
    ::fstat(fd, &identity);
    vx::hold_folder_identity(made, fd, identity);
    return made;
  }();
  return folder;
}

void BM_IdentityCheck(benchmark::State& state) {
  const fs::path file = held_folder() / "voxmere-tasks.sqlite";
  for (auto _ : state) benchmark::DoNotOptimize(vx::moved_folder_refusal(file));
}
BENCHMARK(BM_IdentityCheck);

void BM_CommittedRow(benchmark::State& state) {
  auto db = data_lock::open(held_folder() / "bench.sqlite");
  sql::exec(db.get(), "CREATE TABLE IF NOT EXISTS row (id INTEGER PRIMARY KEY, text TEXT)");
  for (auto _ : state) {
    sql::WriteTransaction transaction(db.get());
    sql::Statement(db.get(), "INSERT INTO row (text) VALUES ('Water the ferns')").run();
    transaction.commit();
  }
}
BENCHMARK(BM_CommittedRow);

void BM_WholeFileSave(benchmark::State& state) {
  const fs::path file = held_folder() / "settings.json";
  for (auto _ : state) vx::write_file_atomic(file, R"({"maxDictationSecs": 120})");
}
BENCHMARK(BM_WholeFileSave);

void BM_WholeFileRead(benchmark::State& state) {
  const fs::path file = held_folder() / "snippets.json";
  vx::write_file_atomic(file, R"([{"trigger": "omw", "expansion": "On my way!"}])");
  for (auto _ : state) benchmark::DoNotOptimize(vx::read_text_file(file));
}
BENCHMARK(BM_WholeFileRead);

}  // namespace

BENCHMARK_MAIN();
