// How a running turn ends when something else happens first, through the real commands: a new message replaces
// it, the person stops it, or Offline Lock is turned on while a cloud answer streams. The local engine is the
// stand-in engine process (a request whose message is a script is answered by it), the cloud engine a stand-in
// provider that answers queued scripts and notices a client that went away.
#include <gtest/gtest.h>

#include <thread>

#include "assistant/chat/assistant_chat.hpp"
#include "assistant/engine/commands_fixture.hpp"
#include "assistant/router/assistant_router.hpp"
#include "dictation/provider_keys.hpp"

namespace {

using namespace std::chrono_literals;
using engine_tests::streamed;
using vx::json;

constexpr const char* kReplaced = "A new request replaced this one.";

// Agent mode's step that answers with these words.
json agent_answer(const std::string& words) { return {{"action", "answer"}, {"say", words}, {"tool", ""}, {"with", json::object()}}; }

class TurnEndings : public engine_tests::AssistantCommands {
 protected:
  void SetUp() override {
    AssistantCommands::SetUp();
    for (const char* id : {"openai", "groq"}) ASSERT_EQ(provider_keys::set_provider_api_key(id, "sk-test-key"), std::nullopt);
    change([](settings::AppSettings& s) {
      s.assistant_runtime = false;
      s.assistant_runtime_chosen = true;
      s.assistant_agent_mode = false;
    });
    store = assistant_chat::chats(shell)->backend().open_store();
  }
  void TearDown() override {
    // A turn's thread announces to the shell until it ends, and the service it holds knows this shell: both must
    // be gone before the shell is.
    auto service = assistant_chat::chats(shell);
    EXPECT_TRUE(eventually([&] { return service->is_quiet() && service.use_count() == 2; }, 30s));
    assistant_chat::use_service(nullptr);
    service.reset();
    store = {};
    AssistantCommands::TearDown();
  }

  // Uses the engine; the local one is got ready first, so that a request goes out at once.
  void use_engine(const std::string& engine) {
    change([&](settings::AppSettings& s) { s.assistant_engine = engine; });
    if (engine != "local") return;
    call("assistant_prepare");
    ASSERT_TRUE(eventually([&] { return status()["engineLoaded"] == true; }, 30s));
  }
  // What the engine is sent for a message: for the stand-in engine process the script itself is the message,
  // for the stand-in provider the script is queued and the message is only words.
  std::string message_for(const std::string& engine, const json& script, const std::string& words) {
    if (engine == "local") return json{{"script", script}}.dump();
    provider.queue({script});
    return words;
  }
  json send(const std::string& text, const json& conversation = nullptr) {
    json args = {{"text", text}, {"source", "typed"}, {"tzOffsetMinutes", 0}, {"startAnyway", true}};
    if (!conversation.is_null()) args["conversationId"] = conversation;
    const auto answer = call("assistant_send", args);
    EXPECT_EQ(answer.kind, window_shell::Answer::Kind::Json) << answer.failure;
    return answer.value;
  }
  // Until the lane answers the request of this chat id.
  bool lane_holds(const json& chat_id) {
    return eventually([&] {
      const json active = status()["active"];
      return active.is_object() && active["chatId"] == chat_id;
    }, 30s);
  }
  // Until the stand-in provider has been sent this many requests. It answers them with its queued scripts in the
  // order they come, so a message sent before the request of the one before it arrived would take that one's script.
  bool provider_heard(std::size_t requests) {
    return eventually([&] { return provider.bodies().size() >= requests; }, 30s);
  }
  // The reply once it is no longer being written.
  assistant_store::Message settled(const json& reply) {
    const std::int64_t id = reply["id"];
    assistant_store::Message message;
    EXPECT_TRUE(eventually([&] {
      message = assistant_store::get_message(store.get(), id);
      return message.status != "streaming";
    }, 30s));
    return message;
  }
  std::string tokens_of(const json& chat_id) {
    std::string text;
    for (const auto& e : shell.events())
      if (e.name == "assistant-token" && e.payload["chatId"] == chat_id) text += e.payload["text"].get<std::string>();
    return text;
  }

  data_lock::Connection store;
};

// Interrupts running work.
TEST_F(TurnEndings, ANewMessageEndsTheRunningAgentTurnAsReplaced) {
  change([](settings::AppSettings& s) { s.assistant_agent_mode = true; });
  for (const std::string engine : {"local", "cloud:openai"}) {
    SCOPED_TRACE(engine);
    use_engine(engine);
    const std::size_t heard = provider.bodies().size();
    const json first = send(message_for(engine, streamed(agent_answer("Too late."), 3000), "plan my week"));
    ASSERT_TRUE(lane_holds(first["chatId"]));
    if (engine != "local") ASSERT_TRUE(provider_heard(heard + 1));
    const json second =
        send(message_for(engine, streamed(agent_answer("Here it is.")), "just today"), first["conversation"]["id"]);
    EXPECT_EQ(second["replaced"]["chatId"], first["chatId"]);

    const auto replaced = settled(first["reply"]);
    EXPECT_EQ(replaced.status, "cancelled");
    EXPECT_EQ(replaced.error, kReplaced);
    EXPECT_EQ(replaced.error_code, std::nullopt);
    EXPECT_EQ(settled(second["reply"]).text, "Here it is.");
  }
}

// Interrupts running work.
TEST_F(TurnEndings, ANewMessageEndsTheRunningJobAsReplaced) {
  change([](settings::AppSettings& s) { s.assistant_runtime = true; });
  use_engine("cloud:openai");
  provider.queue({streamed("Too late.", 3000), streamed("Here it is.")});
  const std::size_t heard = provider.bodies().size();
  const json first = send("plan my week");
  ASSERT_TRUE(lane_holds(first["chatId"]));
  ASSERT_TRUE(provider_heard(heard + 1));
  const json second = send("just today", first["conversation"]["id"]);
  EXPECT_EQ(second["replaced"]["chatId"], first["chatId"]);

  const auto replaced = settled(first["reply"]);
  EXPECT_EQ(replaced.status, "cancelled");
  EXPECT_EQ(replaced.error, kReplaced);
  EXPECT_EQ(replaced.text, "");
  EXPECT_EQ(settled(second["reply"]).status, "complete");
}

// Interrupts running work.
TEST_F(TurnEndings, StopOnARetryReadsAsAStop) {
  change([](settings::AppSettings& s) { s.assistant_agent_mode = true; });
  use_engine("cloud:openai");
  provider.queue({streamed("not a step"), streamed("still not a step")});
  const json sent = send("plan my week");
  EXPECT_EQ(settled(sent["reply"]).status, "error");

  provider.queue({streamed(agent_answer("Too late."), 3000)});
  const auto again = call("message_retry", {{"messageId", sent["reply"]["id"]}, {"startAnyway", true}});
  ASSERT_EQ(again.kind, window_shell::Answer::Kind::Json) << again.failure;
  const json chat_id = again.value["chatId"];
  ASSERT_TRUE(lane_holds(chat_id));
  EXPECT_EQ(call("assistant_chat_cancel", {{"chatId", chat_id}}).value, true);

  const auto stopped = settled(sent["reply"]);
  EXPECT_EQ(stopped.status, "cancelled");
  EXPECT_EQ(stopped.error, std::nullopt);
  EXPECT_FALSE(assistant_router::is_stopped(chat_id.get<std::string>()));
}

// Interrupts running work.
TEST_F(TurnEndings, OfflineLockCutsAStreamingCloudAnswer) {
  change([](settings::AppSettings& s) { s.tasks_enabled = false; });  // a plain chat answer
  use_engine("cloud:openai");
  json script = json::array({engine_tests::say("Once")});
  for (int i = 0; i < 80; ++i) {
    script.push_back(engine_tests::pause(100));
    script.push_back(engine_tests::say(" more"));
  }
  script.push_back(engine_tests::finish_stop());
  script.push_back(engine_tests::done());
  provider.queue({script});
  const json sent = send("tell me a long story");
  const json chat_id = sent["chatId"];
  ASSERT_TRUE(eventually([&] { return !tokens_of(chat_id).empty(); }));
  std::this_thread::sleep_for(1s);

  ASSERT_EQ(call("set_offline_lock", {{"on", true}}).kind, window_shell::Answer::Kind::Json);
  const std::string written = tokens_of(chat_id);
  const auto reply = settled(sent["reply"]);
  EXPECT_EQ(tokens_of(chat_id), written) << "a token came after the lock was turned on";
  EXPECT_EQ(reply.status, "partial");
  EXPECT_EQ(reply.text, written);
  EXPECT_EQ(reply.error, "Offline Lock is on, so the Assistant cannot use OpenAI.");
  EXPECT_TRUE(eventually([&] { return provider.cut == 1; }, 5s)) << "the stand-in did not see the connection closed";
}

}  // namespace
