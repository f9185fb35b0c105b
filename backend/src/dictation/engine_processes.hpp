#pragma once
// The two local language-model engines (clean-up and assistant) as child processes. Stopping at exit kills and
// reaps the processes this run started and removes their pid files.
#include <filesystem>

namespace brain_server {
void stop_brain_server(const std::filesystem::path& data_dir);
// Starts the local clean-up engine; failures are handled and logged inside.
void spawn_brain_server_inner(const std::filesystem::path& data_dir);
}

namespace assistant_proc {
void stop(const std::filesystem::path& data_dir);
}
