#pragma once
// Start-up: the processor check, the application context, the window shell with the command handler, the
// setup hook and the run events.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "app/command_table.hpp"
#include "platform/window_shell.hpp"

namespace lib {

struct Options {
  bool bridge = false;
  int port = 0;
  std::optional<std::string> data_dir;
};

// Reads the command line; nothing when it is wrong (with the reason in `error`).
std::optional<Options> parse_options(const std::vector<std::string>& args, std::string& error);

// The run-event callback: engines stopped at Exit, exits without a code refused, Reopen brings the app forward.
void on_run_event(app_handle::AppHandle& app, window_shell::RunEvent& event);

// The whole process after `main`; returns the exit status. `adjust` may change the command table once every
// body is installed (a test build stands a body of its own in for one).
int run(int argc, char** argv, const std::function<void(command_table::CommandTable&)>& adjust = {});

}  // namespace lib
