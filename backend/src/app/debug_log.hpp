#pragma once
// The debug log: standard error of the process goes to "debug.log" in the data folder, emptied at every start.
#include <filesystem>

namespace debug_log {

// Creates the folder when needed, opens the file and puts it in place of standard error, then writes the
// log-start line. When the file cannot be opened, standard error stays as it was and nothing is reported.
void redirect_stderr_to_log_file(const std::filesystem::path& data_dir);

}  // namespace debug_log
