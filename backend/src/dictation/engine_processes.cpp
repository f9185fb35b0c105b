#include "dictation/engine_processes.hpp"

#include <system_error>

#include "common/log.hpp"

namespace {
// No engine is started by this build yet, so only a pid file left from an earlier run can be here; the number
// in it may name an unrelated process by now, so it is removed and nothing is killed.
void remove_pid_file(const std::filesystem::path& file) {
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}
}  // namespace

namespace brain_server {
void stop_brain_server(const std::filesystem::path& data_dir) { remove_pid_file(data_dir / "brain.pid"); }
void spawn_brain_server_inner(const std::filesystem::path&) {
  vx::log("brain", "the cleanup engine is not in this build yet: it is not started");
}
}  // namespace brain_server

namespace assistant_proc {
void stop(const std::filesystem::path& data_dir) { remove_pid_file(data_dir / "assistant-brain.pid"); }
}  // namespace assistant_proc
