// The chat-mode turn end to end through the chat service's send, over the real assistant and tasks databases in a
// temporary data folder; and the stop set, the chat ids and the engine label every tool turn shares.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "assistant/chat/assistant_chat.hpp"
#include "assistant/router/assistant_router.hpp"
#include "library/retention.hpp"
#include "platform/data_folder.hpp"
#include "platform/memory_shell.hpp"
#include "settings/settings.hpp"
#include "support/temp_dir.hpp"
#include "tasks/tasks_create.hpp"
#include "tasks/tasks_days.hpp"
#include "common/threads.hpp"

namespace {

using assistant_chat::Chats;

class ChatMode : public ::testing::Test {
 protected:
  void SetUp() override {
    data_folder::set_data_dir_override(dir.path());
    // Messages go to chat mode here, not to runtime jobs.
    ASSERT_FALSE(settings::update([](settings::AppSettings& s) {
      s.assistant_runtime = false;
      s.assistant_runtime_chosen = true;
    }));
    shell.start();
    assistant_chat::LaneCalls lane{[this](const std::string& chat_id, std::vector<assistant_engine::ChatMessage>,
                                          assistant_engine::ChatParams) {
                                     started.push_back(chat_id);
                                     assistant_lane::StartReply reply;
                                     reply.accepted = true;
                                     reply.state = "started";
                                     return reply;
                                   },
                                   [](const std::string&) { return true; }, [] { return true; }};
    service = std::make_shared<Chats>(assistant_chat::AppBackend(shell), assistant_chat::Timings{}, lane);
  }
  void TearDown() override {
    vx::stop_background_for_next(std::chrono::seconds(10));  // the turns end before the shell they announce to
    shell.stop();
    data_folder::set_data_dir_override({});
  }
  void add_task_today(const std::string& title) {
    data_lock::Connection tasks_db = service->backend().open_tasks();
    tasks::NewTask t;
    t.title = title;
    t.source = "typed";
    t.reminder = "none";
    t.due_date = service->local(0).now.substr(0, 10);
    tasks::create_task_with(tasks_db.get(), t, retention::now_utc(), 0, false);
  }
  assistant_chat::SendReply send(const std::string& text) {
    assistant_chat::SendArgs args;
    args.text = text;
    args.source = "typed";
    args.tz_offset_minutes = 0;
    return service->send(args);
  }

  test_support::TempDir dir;
  memory_shell::MemoryShell shell;
  std::vector<std::string> started;
  std::shared_ptr<Chats> service;
};

TEST_F(ChatMode, AReadQuestionIsAnsweredAtOnceWithoutAnyModel) {
  add_task_today("Send the quote");
  testing::internal::CaptureStderr();
  const assistant_chat::SendReply reply = send("What's left for today?");
  const std::string log = testing::internal::GetCapturedStderr();

  EXPECT_TRUE(started.empty());
  EXPECT_EQ(reply.reply.kind, "result");
  EXPECT_EQ(reply.reply.status, "complete");
  EXPECT_EQ(reply.reply.text, "1 task today.");
  EXPECT_EQ(reply.reply.reply_to, reply.user_message.id);
  ASSERT_TRUE(reply.reply.payload);
  EXPECT_EQ((*reply.reply.payload)["tool"], "list_tasks");
  EXPECT_EQ((*reply.reply.payload)["rows"][0]["title"], "Send the quote");
  EXPECT_FALSE(reply.chat_id);
  EXPECT_FALSE(reply.start);
  EXPECT_EQ(reply.user_message.payload, (vx::json{{"route", "tool"}, {"tool", "list_tasks"}}));
  EXPECT_FALSE(reply.user_message.in_context);
  EXPECT_FALSE(reply.reply.in_context);
  EXPECT_NE(log.find("[assistant tools] turn: list_tasks (result), 0 router call(s), 0 form call(s), "),
            std::string::npos)
      << log;
  EXPECT_FALSE(reply.conversation.title.empty());

  // The windows heard of both rows.
  std::size_t stored = 0;
  for (const auto& event : shell.events())
    if (event.name == "assistant-message-stored") ++stored;
  EXPECT_GE(stored, 2u);
}

TEST_F(ChatMode, WhatTheRulesDoNotPlaceGoesToPlainChat) {
  const assistant_chat::SendReply reply = send("Tell me a joke");
  EXPECT_EQ(started.size(), 1u);
  EXPECT_EQ(reply.reply.kind, "chat");
  EXPECT_FALSE(reply.user_message.payload);
}

TEST_F(ChatMode, WithTasksSwitchedOffEveryMessageIsPlainChat) {
  ASSERT_FALSE(settings::update([](settings::AppSettings& s) { s.tasks_enabled = false; }));
  const assistant_chat::SendReply reply = send("What's left for today?");
  EXPECT_EQ(started.size(), 1u);
  EXPECT_EQ(reply.reply.kind, "chat");
}

TEST_F(ChatMode, ARetryNeedsAToolRouteAndAnUnfinishedReply) {
  add_task_today("Send the quote");
  const assistant_chat::SendReply reply = send("What's left for today?");
  data_lock::Connection db = service->backend().open_store();
  const assistant_chat::ModeRetry retry{*service, db.get(), reply.user_message, reply.reply.id, false, 0};
  try {
    assistant_router::on_retry(retry);
    ADD_FAILURE() << "a complete reply was retried";
  } catch (const vx::Failure& failure) {
    EXPECT_STREQ(failure.what(), "This reply is complete.");
  }
  assistant_store::Message plain = reply.user_message;
  plain.payload.reset();
  EXPECT_FALSE(assistant_router::on_retry({*service, db.get(), plain, reply.reply.id, false, 0}));
}

TEST(ToolTurns, TheStopSetHoldsOnlyToolTurnsAndEachOnce) {
  assistant_router::note_cancel("conversations-chat-1-1");
  EXPECT_FALSE(assistant_router::was_stopped("conversations-chat-1-1"));
  const std::string first = assistant_router::tool_chat_id(42), second = assistant_router::tool_chat_id(42);
  EXPECT_NE(first, second);
  EXPECT_EQ(first.rfind("conversations-tool-42-", 0), 0u);
  assistant_router::note_cancel(first);
  EXPECT_TRUE(assistant_router::is_stopped(first));
  EXPECT_TRUE(assistant_router::was_stopped(first));
  EXPECT_FALSE(assistant_router::was_stopped(first));

  std::vector<std::thread> threads;
  std::vector<std::string> ids(16);
  for (std::size_t i = 0; i < ids.size(); ++i)
    threads.emplace_back([&, i] {
      ids[i] = assistant_router::tool_chat_id(7);
      assistant_router::note_cancel(ids[i]);
    });
  for (auto& t : threads) t.join();
  for (const std::string& id : ids) EXPECT_TRUE(assistant_router::was_stopped(id)) << id;
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
}

TEST(ToolTurns, TheStatisticsLineNamesATurnWithoutJob) {
  assistant_router::TurnStats stats;
  stats.outcome = "failed";
  stats.ms = 12;
  stats.router_calls = 1;
  EXPECT_EQ(assistant_router::stats_line(stats),
            "[assistant tools] turn: none (failed), 1 router call(s), 0 form call(s), 12 ms\n");
}

TEST_F(ChatMode, TheEngineLabelIsLocalForAnythingButAKnownCloud) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  cloud:openai ", "openai"}, {"cloud:groq", "groq"}, {"cloud:mistral", "local"}, {"local", "local"}};
  for (const auto& [setting, label] : cases) {
    ASSERT_FALSE(settings::update([&](settings::AppSettings& s) { s.assistant_engine = setting; }));
    EXPECT_EQ(assistant_router::engine_label(service->backend()), label) << setting;
  }
}

}  // namespace
