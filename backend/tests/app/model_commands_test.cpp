// The model and assistant-engine commands through the command table: their answers, their refusals and the
// events they send.
#include <gtest/gtest.h>

#include <thread>

#include "settings/settings.hpp"
#include "support/command_harness.hpp"

namespace {

using namespace std::chrono_literals;

// Sends commands by name and checks their JSON answers, their refusal texts and the events the
// shell recorded. value() serves calls that must succeed, while tests that expect a refusal use
// call() directly and read its failure. payloads_of() picks one event's payloads in the order they
// were sent.
class ModelCommandRows : public test_support::CommandHarnessWithData {
 protected:
  // A refusal is reported with the command's name but does not stop the test, so the caller still
  // goes on with whatever value the answer holds.
  vx::json value(const std::string& name, vx::json payload = nullptr) {
    auto answer = call(name, std::move(payload));
    EXPECT_EQ(answer.kind, window_shell::Answer::Kind::Json) << name << ": " << answer.failure;
    return answer.value;
  }
  std::vector<vx::json> payloads_of(const std::string& event) {
    std::vector<vx::json> out;
    for (const auto& e : shell.events())
      if (e.name == event) out.push_back(e.payload);
    return out;
  }
};

TEST_F(ModelCommandRows, AssistantModeFollowsTheTwoSwitches) {
  struct Case {
    bool runtime, agent;
    const char* mode;
  };
  // With both switches on the mode is "new"; with the runtime off, the agent switch decides
  // between "agent" and "classic".
  for (const Case& c : {Case{true, true, "new"}, Case{false, true, "agent"}, Case{false, false, "classic"}}) {
    ASSERT_EQ(settings::update([&](settings::AppSettings& s) {
                s.assistant_runtime = c.runtime;
                s.assistant_runtime_chosen = true;
                s.assistant_agent_mode = c.agent;
              }),
              std::nullopt);
    EXPECT_EQ(value("get_assistant_mode"), c.mode);
  }
}

TEST_F(ModelCommandRows, ReadingHistoryIsStoredAndAnnounced) {
  EXPECT_EQ(value("set_assistant_read_history", {{"enabled", true}}), true);
  EXPECT_TRUE(settings::load_settings().assistant_read_history);
  // Comparing the whole list also fails the test if the change is announced twice.
  EXPECT_EQ(payloads_of("assistant-read-history"), std::vector<vx::json>{true});
  EXPECT_EQ(value("get_assistant_cloud_share_profile"), false);
}

TEST_F(ModelCommandRows, ADownloadAnswersAtOnceAndReportsThroughEvents) {
  EXPECT_EQ(value("download_ai_model", {{"id", "whisper-huge"}}), nullptr);
  // The command has already answered null for an id that does not exist; the error comes later as
  // an event, so this polls for up to 200 rounds of 10 ms, two seconds.
  for (int i = 0; i < 200 && payloads_of("model-error").empty(); ++i) std::this_thread::sleep_for(10ms);
  vx::json expected = {{"id", "whisper-huge"}, {"message", "Unknown model whisper-huge."}};
  EXPECT_EQ(payloads_of("model-error"), std::vector<vx::json>{expected});

  auto listing = value("list_ai_models");
  EXPECT_EQ(listing["models"].size(), 5u);
  // The two refusals differ: whisper-small is a known model that has not been downloaded, while
  // "nope" is not known at all.
  EXPECT_EQ(call("set_active_ai_model", {{"id", "whisper-small"}}).failure, "Download this model first.");
  EXPECT_EQ(call("delete_ai_model", {{"id", "nope"}}).failure, "Unknown model.");
  EXPECT_EQ(call("set_provider_api_key", {{"provider", "xai"}, {"key", "k"}}).failure, "Unknown provider 'xai'.");
  // Asking for the key status of the provider just refused is not an error: it answers false.
  EXPECT_EQ(value("get_api_key_status", {{"provider", "xai"}}), false);
  EXPECT_TRUE(value("get_cleanup_readiness").contains("ready"));
}

}  // namespace
