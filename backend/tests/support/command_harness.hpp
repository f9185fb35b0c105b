#pragma once
// The real command table with every installed body, behind the dispatcher on a memory shell: tests send
// calls as a page would and read the answers.
#include <gtest/gtest.h>

#include "app/command_bodies.hpp"
#include "app/command_dispatch.hpp"
#include "common/threads.hpp"
#include "platform/data_folder.hpp"
#include "platform/memory_shell.hpp"
#include "protection/data_lock.hpp"
#include "support/temp_dir.hpp"

namespace test_support {

class CommandHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    command_bodies::install_all(table);
    shell.set_command_handler([this](window_shell::Call& call) { return dispatcher.handle(call); });
    shell.start();
  }
  void TearDown() override {
    vx::stop_background_for_next(std::chrono::seconds(10));  // the application's threads end before its shell
    shell.stop();
    runtime.shutdown();
  }

  window_shell::Answer call(const std::string& name, vx::json payload = nullptr,
                            std::optional<vx::Bytes> bytes = std::nullopt) {
    return shell.invoke(name, std::move(payload), std::move(bytes)).get();
  }
  // A call the test needs answered: its value, or a failure of the test with the refusal.
  vx::json must(const std::string& name, vx::json payload) {
    const window_shell::Answer answer = call(name, std::move(payload));
    EXPECT_NE(answer.kind, window_shell::Answer::Kind::Failure) << name << ": " << answer.failure;
    return answer.value;
  }

  memory_shell::MemoryShell shell;
  vx::Runtime runtime{4};
  app_handle::AppHandle app{shell, runtime};
  command_table::CommandTable table;
  command_dispatch::Dispatcher dispatcher{table, app};
};

// The same with the whole data folder pointed at a fresh temporary folder first.
class CommandHarnessWithData : public CommandHarness {
 protected:
  void SetUp() override {
    data_folder::set_data_dir_override(dir.path());
    CommandHarness::SetUp();
  }

  TempDir dir;
};

// The same on a plain history, whatever a test before left, with no data folder chosen after it.
class CommandHarnessOnPlainHistory : public CommandHarness {
 protected:
  void SetUp() override {
    data_lock::set_state({});
    CommandHarness::SetUp();
  }
  void TearDown() override {
    CommandHarness::TearDown();
    data_folder::set_data_dir_override({});
    data_lock::set_state({});
  }
};

}  // namespace test_support
