#pragma once
// The real command table with every installed body, behind the dispatcher on a memory shell: tests send
// calls as a page would and read the answers.
#include <gtest/gtest.h>

#include "app/command_bodies.hpp"
#include "app/command_dispatch.hpp"
#include "platform/memory_shell.hpp"

namespace test_support {

class CommandHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    command_bodies::install_all(table);
    shell.set_command_handler([this](window_shell::Call& call) { return dispatcher.handle(call); });
    shell.start();
  }
  void TearDown() override {
    shell.stop();
    runtime.shutdown();
  }

  window_shell::Answer call(const std::string& name, vx::json payload = nullptr,
                            std::optional<vx::Bytes> bytes = std::nullopt) {
    return shell.invoke(name, std::move(payload), std::move(bytes)).get();
  }

  memory_shell::MemoryShell shell;
  vx::Runtime runtime{4};
  app_handle::AppHandle app{shell, runtime};
  command_table::CommandTable table;
  command_dispatch::Dispatcher dispatcher{table, app};
};

}  // namespace test_support
