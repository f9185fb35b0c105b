#pragma once
// The real command table on a memory shell, with the stand-in engine process in the place of the local engine
// (its model file present, 32 GB of memory) and one stand-in provider behind every cloud knob, the assistant on.
#include <gtest/gtest.h>

#include "app/command_bodies.hpp"
#include "app/command_dispatch.hpp"
#include "assistant/engine/stand_in_server.hpp"
#include "dictation/engines_fixture.hpp"
#include "platform/keychain.hpp"
#include "platform/memory_shell.hpp"

namespace engine_tests {

class AssistantCommands : public test_support::EnginesTest {
 protected:
  void SetUp() override {
    EnginesTest::SetUp();
    keychain::set_client(std::make_shared<keychain::MemoryClient>());
    for (const char* knob : {"VOXMERE_GROQ_URL", "VOXMERE_OPENAI_URL", "VOXMERE_ANTHROPIC_URL"})
      knobs.push_back(std::make_unique<test_support::ScopedEnv>(knob, provider.url()));
    command_bodies::install_all(table);
    shell.set_command_handler([this](window_shell::Call& call) { return dispatcher.handle(call); });
    shell.start();
    put_model_file("Qwen3.5-4B-Q4_K_M.gguf");
    facts->memory = std::uint64_t(32) << 30;
    change([](settings::AppSettings& s) { s.assistant_enabled = true; });
  }
  void TearDown() override {
    shell.stop();
    runtime.shutdown();
    keychain::set_client(nullptr);
    knobs.clear();
    EnginesTest::TearDown();
  }

  window_shell::Answer call(const std::string& name, vx::json payload = nullptr) {
    return shell.invoke(name, std::move(payload)).get();
  }
  vx::json status() {
    auto answer = call("assistant_status");
    EXPECT_EQ(answer.kind, window_shell::Answer::Kind::Json) << answer.failure;
    return answer.value;
  }
  int events_named(const std::string& name, const std::function<bool(const vx::json&)>& match = nullptr) {
    int n = 0;
    for (const auto& e : shell.events()) n += e.name == name && (!match || match(e.payload));
    return n;
  }

  StandIn provider;
  std::vector<std::unique_ptr<test_support::ScopedEnv>> knobs;
  memory_shell::MemoryShell shell;
  vx::Runtime runtime{4};
  app_handle::AppHandle app{shell, runtime};
  command_table::CommandTable table;
  command_dispatch::Dispatcher dispatcher{table, app};
};

}  // namespace engine_tests
