#pragma once
// The command table with every body, behind the dispatcher on a memory shell, as the windows reach it: for the
// benchmarks that time a command whole.
#include <string>

#include "app/command_bodies.hpp"
#include "app/command_dispatch.hpp"
#include "platform/memory_shell.hpp"

namespace bench_commands {

struct Commands {
  Commands() {
    command_bodies::install_all(table);
    shell.set_command_handler([this](window_shell::Call& call) { return dispatcher.handle(call); });
    shell.start();
  }
  ~Commands() {
    shell.stop();
    runtime.shutdown();
  }
  window_shell::Answer call(const std::string& name, vx::json payload) {
    return shell.invoke(name, std::move(payload), std::nullopt).get();
  }
  memory_shell::MemoryShell shell;
  vx::Runtime runtime{2};
  app_handle::AppHandle app{shell, runtime};
  command_table::CommandTable table;
  command_dispatch::Dispatcher dispatcher{table, app};
};

}  // namespace bench_commands
