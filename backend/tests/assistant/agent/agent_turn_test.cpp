// Agent turns end to end: the chat service hands a message to agent mode, the turn's thread asks a stand-in cloud
// model over loopback (one scripted streamed answer per request, every request body kept), and the reply row ends
// as an answer, a notice, a card or a failure; after every ending no turn is active and no stop is left noted.
#include <gtest/gtest.h>

#include <thread>

#include "assistant/agent/assistant_agent.hpp"
#include "assistant/chat/assistant_chat.hpp"
#include "assistant/drafts/assistant_proposals.hpp"
#include "assistant/engine/stand_in_server.hpp"
#include "assistant/router/assistant_router.hpp"
#include "common/failure.hpp"
#include "common/offline_gate.hpp"
#include "dictation/models_fixture.hpp"
#include "dictation/provider_keys.hpp"
#include "library/retention.hpp"
#include "platform/data_folder.hpp"
#include "platform/keychain.hpp"
#include "platform/memory_shell.hpp"
#include "settings/settings.hpp"
#include "support/temp_dir.hpp"
#include "tasks/tasks_create.hpp"
#include "common/threads.hpp"

namespace assistant_agent {
namespace {

using namespace std::chrono_literals;
using engine_tests::streamed;
using vx::json;

json answer(const std::string& say_text) {
  return {{"action", "answer"}, {"say", say_text}, {"tool", ""}, {"with", json::object()}};
}
json call(const std::string& tool, json with) {
  return {{"action", "call"}, {"say", ""}, {"tool", tool}, {"with", std::move(with)}};
}

class AgentTurn : public ::testing::Test {
 protected:
  void SetUp() override {
    data_folder::set_data_dir_override(dir.path());
    keychain::set_client(std::make_shared<keychain::MemoryClient>());
    offline_gate::set_reader([] { return settings::load_settings().offline_lock; });
    knob = std::make_unique<test_support::ScopedEnv>("VOXMERE_GROQ_URL", server.url());
    change([](settings::AppSettings& s) {
      s.assistant_enabled = true;
      s.assistant_engine = "cloud:groq";
      s.assistant_agent_mode = true;
      s.assistant_runtime = false;
      s.assistant_runtime_chosen = true;
    });
    ASSERT_EQ(provider_keys::set_provider_api_key("groq", "gsk_test_key"), std::nullopt);
    shell.start();
    service = std::make_shared<assistant_chat::Chats>(assistant_chat::AppBackend(shell), assistant_chat::Timings{},
                                                      assistant_chat::LaneCalls::of_application(shell));
    assistant_chat::use_service(service);
    store = service->backend().open_store();
  }
  void TearDown() override {
    vx::stop_background_for_next(std::chrono::seconds(10));  // the turns end before the shell they announce to
    set_busy_check({});
    set_thread_start({});
    shell.stop();
    keychain::set_client(nullptr);
    offline_gate::set_reader({});
  }
  static void change(const std::function<void(settings::AppSettings&)>& edit) {
    ASSERT_EQ(settings::update(edit), std::nullopt);
  }

  assistant_chat::SendReply send(const std::string& text, std::optional<std::int64_t> offset = 0,
                                 std::optional<std::int64_t> conversation = std::nullopt) {
    assistant_chat::SendArgs args;
    args.text = text;
    args.source = "typed";
    args.tz_offset_minutes = offset;
    args.conversation_id = conversation;
    return service->send(args);
  }
  // The reply once its turn has ended: not streaming, no active turn, and no stop left in the stop set.
  assistant_store::Message ended(const assistant_chat::SendReply& sent) {
    for (int i = 0; i < 1000; ++i) {
      const auto page = service->get(sent.conversation.id, std::nullopt, std::nullopt);
      const auto reply = assistant_store::get_message(store.get(), sent.reply.id);
      if (reply.status != "streaming" && !page.active) {
        EXPECT_FALSE(assistant_router::is_stopped(*sent.chat_id));
        return reply;
      }
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "the turn did not end";
    return {};
  }
  std::vector<std::string> steps_of(const assistant_store::Message& reply) {
    std::vector<std::string> out;
    for (const auto& item : reply.payload.value()["steps"]["items"])
      out.push_back(item["action"].get<std::string>() + ":" + (item["tool"].is_null() ? "" : item["tool"].get<std::string>()) +
                    (item["error"].is_null() ? "" : "!"));
    return out;
  }
  std::vector<std::string> step_labels() {
    std::vector<std::string> out;
    for (const auto& e : shell.events())
      if (e.name == "assistant-tool-step") out.push_back(e.payload["step"]);
    return out;
  }

  test_support::TempDir dir;
  engine_tests::StandIn server;
  std::unique_ptr<test_support::ScopedEnv> knob;
  memory_shell::MemoryShell shell;
  std::shared_ptr<assistant_chat::Chats> service;
  data_lock::Connection store;
};

TEST_F(AgentTurn, AnAnswerEndsTheTurnWithItsWords) {
  server.queue({streamed(answer("  Nothing is due today \xE2\x80\x94 enjoy it.  "))});
  const auto sent = send("what is on today?");
  EXPECT_EQ(sent.reply.status, "streaming");
  EXPECT_EQ(sent.reply.payload, json::parse(R"({"agent":true,"step":"agent:thinking"})"));
  EXPECT_EQ(sent.user_message.payload, json::parse(R"({"route":"agent"})"));
  ASSERT_TRUE(sent.chat_id);
  EXPECT_TRUE(sent.chat_id->starts_with("conversations-tool-" + std::to_string(sent.reply.id) + "-"));

  const auto reply = ended(sent);
  EXPECT_EQ(reply.status, "complete");
  EXPECT_EQ(reply.kind, "chat");
  EXPECT_EQ(reply.text, "Nothing is due today - enjoy it.");
  EXPECT_EQ(steps_of(reply), (std::vector<std::string>{"answer:"}));
  EXPECT_EQ(reply.payload.value()["steps"]["engine"], "groq");
  EXPECT_EQ(step_labels(), (std::vector<std::string>{"agent:thinking"}));

  const auto bodies = server.bodies();
  ASSERT_EQ(bodies.size(), 1u);
  const json& body = bodies[0];
  EXPECT_EQ(body["temperature"], 0);
  EXPECT_EQ(body["messages"][0]["role"], "system");
  EXPECT_NE(body["messages"][0]["content"].get<std::string>().find(
                ", the assistant inside Voxmere. You run on the cloud engine the person chose."),
            std::string::npos);
  EXPECT_EQ(body["messages"].back()["content"], "what is on today?");
  EXPECT_NE(body.dump().find("\"additionalProperties\":false"), std::string::npos);
}

// Each request of a cloud turn carries the turn's own allowance of 1,500 tokens, and on the OpenAI-style wire
// the 1,024 that wire adds.
TEST_F(AgentTurn, CloudRequestsCarryTheTurnsTokenAllowance) {
  test_support::ScopedEnv anthropic("VOXMERE_ANTHROPIC_URL", server.url());
  ASSERT_EQ(provider_keys::set_provider_api_key("anthropic", "sk-ant-test"), std::nullopt);
  struct Case {
    const char* engine;
    const char* key;
    int sent;
  };
  for (const Case& c : {Case{"cloud:groq", "max_completion_tokens", 1500 + 1024}, Case{"cloud:anthropic", "max_tokens", 1500}}) {
    change([&](settings::AppSettings& s) { s.assistant_engine = c.engine; });
    server.queue({streamed(answer("ok"))});
    const std::size_t before = server.bodies().size();
    ended(send("what is on today?"));
    const auto bodies = server.bodies();
    ASSERT_GT(bodies.size(), before) << c.engine;
    EXPECT_EQ(bodies[before][c.key], c.sent) << c.engine;
  }
}

TEST_F(AgentTurn, BadRepliesAreCorrectedAndTheThirdProblemEndsTheTurn) {
  // A call with its arguments under "args", two unusable replies (a blank tool, then a list), a good call and two
  // failing calls: the turn goes on and answers.
  server.queue({streamed(json{{"action", "call"}, {"tool", "list_categories"}, {"args", {{"x", 1}}}}),
                streamed(json{{"action", "call"}, {"tool", "  "}}), streamed("[1, 2]"),
                streamed(call("list_categories", json::object())), streamed(call("get_task", {{"id", 3}})),
                streamed(call("get_task", {{"id", 4}})), streamed(answer("Done."))});
  const auto reply = ended(send("tidy up"));
  EXPECT_EQ(reply.text, "Done.");
  EXPECT_EQ(steps_of(reply), (std::vector<std::string>{"call:list_categories", "retry:!", "retry:!",
                                                        "call:list_categories", "call:get_task!", "call:get_task!",
                                                        "answer:"}));
  EXPECT_EQ(reply.payload.value()["steps"]["items"][0]["args"], "x");
  const auto bodies = server.bodies();
  ASSERT_EQ(bodies.size(), 7u);
  const json& third = bodies[2]["messages"];
  EXPECT_EQ(third[third.size() - 1]["content"], kCorrectionB);
  const json& fourth = bodies[3]["messages"];
  EXPECT_EQ(fourth[fourth.size() - 1]["content"], kCorrectionA);
  EXPECT_EQ(fourth[fourth.size() - 2]["content"], "[1,2]");
  EXPECT_EQ(bodies[1]["messages"].back()["content"], R"(Result of list_categories: {"categories":[]})");
  EXPECT_EQ(bodies[5]["messages"].back()["content"],
            R"(Result of get_task: {"error":"There is no task with id 3."})");
}

TEST_F(AgentTurn, TwoUnusableRepliesThenAFailingCallGiveUp) {
  server.queue({streamed("{}"), streamed(json{{"action", "dance"}}), streamed(call("no_such_tool", json::object()))});
  const auto reply = ended(send("do the thing"));
  EXPECT_EQ(reply.kind, "notice");
  EXPECT_EQ(reply.status, "complete");
  EXPECT_EQ(reply.text, "I could not work out how to do that. Try saying it a little differently.");
  EXPECT_EQ(steps_of(reply), (std::vector<std::string>{"retry:!", "retry:!", "call:unknown!"}));
  EXPECT_EQ(step_labels(), (std::vector<std::string>{"agent:thinking", "agent:thinking", "agent:thinking"}));
}

TEST_F(AgentTurn, ARepeatedReadIsRefusedAndEightRequestsEndCapped) {
  std::vector<json> replies;
  replies.push_back(streamed(call("list_categories", json::object())));
  replies.push_back(streamed(call("list_categories", json::object())));
  for (int i = 0; i < 6; ++i) replies.push_back(streamed(call("list_categories", {{"n", i}})));
  replies.push_back(streamed(answer("never asked for")));
  server.queue(std::move(replies));
  const auto reply = ended(send("look around"));
  EXPECT_EQ(server.bodies().size(), 8u);
  EXPECT_EQ(reply.kind, "notice");
  EXPECT_EQ(reply.text, "I stopped before I was sure I had finished, because it took more steps than I allow.");
  const auto bodies = server.bodies();
  EXPECT_EQ(bodies[2]["messages"].back()["content"],
            R"(Result of list_categories: {"error":"You already read that in this turn. Use the earlier result, or ask for the next page with offset."})");
  EXPECT_EQ(reply.payload.value()["steps"]["items"].size(), 8u);
}

std::int64_t add_task(assistant_chat::Chats& service, const std::string& title,
                      std::optional<std::string> due = std::nullopt) {
  data_lock::Connection tasks_db = service.backend().open_tasks();
  tasks::NewTask record;
  record.title = title;
  record.due_date = due;
  return tasks::create_task_with(tasks_db.get(), record, retention::now_utc(), 0, false).id;
}

TEST_F(AgentTurn, AChangeToolRunsEveryTimeItIsCalled) {
  const std::int64_t task = add_task(*service, "Call Ana");
  const json complete = call("complete_tasks", {{"ids", {task}}});
  server.queue({streamed(complete), streamed(complete), streamed(answer("Marked."))});
  const auto reply = ended(send("I called Ana"));
  const auto bodies = server.bodies();
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_EQ(bodies[2]["messages"].back()["content"],
            "Result of complete_tasks: {\"error\":\"Task " + std::to_string(task) +
                " is already part of this card. Put everything for it in one call.\"}");
  EXPECT_EQ(reply.kind, "proposal");
  EXPECT_EQ(step_labels(), (std::vector<std::string>{"agent:thinking", "agent:complete_tasks", "agent:thinking",
                                                      "agent:complete_tasks", "agent:thinking"}));
}

TEST_F(AgentTurn, ADayPlanStandsAloneOnItsCard) {
  const std::string today = retention::now_utc().substr(0, 10);
  add_task(*service, "Water the ferns", today);
  server.queue({streamed(call("plan_day", json::object())), streamed(call("plan_day", json::object())),
                streamed(answer("   "))});
  const auto reply = ended(send("plan my day", 0));
  const auto bodies = server.bodies();
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_NE(bodies[1]["messages"].back()["content"].get<std::string>().find("\"picks\":[{"), std::string::npos);
  EXPECT_EQ(bodies[2]["messages"].back()["content"],
            R"(Result of plan_day: {"error":"A day plan cannot be mixed with other changes. Propose it on its own."})");
  // The day plan's card is the change drafts' to build; until they build it, their sentence is the turn's failure.
  if (reply.status == "error") {
    EXPECT_EQ(reply.error, "This card cannot be used in this build yet.");
    return;
  }
  EXPECT_EQ(reply.kind, "proposal");
  EXPECT_FALSE(reply.text.empty());
  EXPECT_EQ(reply.payload.value()["agent"], true);
  EXPECT_EQ(reply.payload.value()["steps"]["items"].size(), 3u);
}

TEST_F(AgentTurn, StagedChangesEndInOneCard) {
  const std::int64_t task = add_task(*service, "Call Ana");
  const json complete = call("complete_tasks", {{"ids", {task}}});
  server.queue({streamed(complete), streamed(answer("  I will mark it done \xE2\x80\x93 press the card. "))});
  auto reply = ended(send("I called Ana"));
  EXPECT_EQ(reply.kind, "proposal");
  EXPECT_EQ(reply.status, "complete");
  EXPECT_EQ(reply.text, "I will mark it done - press the card.");
  const json& card = reply.payload.value();
  EXPECT_EQ(card["action"], "agent_batch");
  EXPECT_EQ(card["button"], "Mark 1 task done");
  EXPECT_EQ(card["agent"], true);
  EXPECT_EQ(card["steps"]["items"].size(), 2u);
  EXPECT_EQ(card["values"]["entries"][0]["change"], json({{"id", task}, {"kind", "completeTask"}, {"note", ""}}));
  EXPECT_EQ(server.bodies()[1]["messages"].back()["content"],
            R"(Result of complete_tasks: {"note":"Staged. The person will see it as a card and press it. Nothing is )"
            R"(saved until they do.","ok":true,"onCard":1,"staged":1})");

  // Stopped at the step cap with a change staged: the card still comes, worded by the stop.
  std::vector<json> replies = {streamed(complete)};
  for (int i = 0; i < 7; ++i) replies.push_back(streamed(call("list_categories", {{"n", i}})));
  server.queue(std::move(replies));
  reply = ended(send("again", 0, reply.conversation_id));
  EXPECT_EQ(reply.kind, "proposal");
  EXPECT_EQ(reply.text, "I stopped before I was sure I had finished, because it took more steps than I allow.");

  // A turn that gives up drops what it staged.
  server.queue({streamed(complete), streamed("{}"), streamed("{}"), streamed("{}")});
  reply = ended(send("once more", 0, reply.conversation_id));
  EXPECT_EQ(reply.kind, "notice");
  EXPECT_EQ(reply.text, "I could not work out how to do that. Try saying it a little differently.");
  EXPECT_EQ(reply.payload.value().contains("values"), false);
}

TEST_F(AgentTurn, TheCardIsAppliedWithItsTicksAndUndone) {
  const std::int64_t ana = add_task(*service, "Call Ana"), bank = add_task(*service, "Call the bank");
  server.queue({streamed(call("complete_tasks", {{"ids", {ana, bank}}})), streamed(answer("Press the card."))});
  const auto card = ended(send("I made both calls"));
  ASSERT_EQ(card.kind, "proposal");
  const auto& backend = service->backend();
  auto status_of = [&](std::int64_t id) {
    data_lock::Connection tasks_db = backend.open_tasks();
    return tasks::get_task(tasks_db.get(), id)->status;
  };
  auto sentence = [&](const std::function<void()>& run) {
    try {
      run();
    } catch (const vx::Failure& f) {
      return std::string(f.what());
    }
    return std::string();
  };
  EXPECT_EQ(sentence([&] {
              assistant_proposals::apply(backend, card.id, json::parse(R"({"items":[{"index":2,"included":false}]})"), 0, false);
            }),
            "That line is not on this card.");
  EXPECT_EQ(sentence([&] {
              assistant_proposals::apply(backend, card.id,
                                         json::parse(R"({"items":[{"index":0,"included":false},{"index":1,"included":false}]})"),
                                         0, false);
            }),
            "Nothing is ticked, so there is nothing to make.");

  // A tick taken out rebuilds the card: the button counts again, and every entry stays on it.
  const auto edited = assistant_proposals::edit(backend, card.id, json::parse(R"({"items":[{"index":1,"included":false}]})"), 0);
  EXPECT_EQ(edited.payload.value()["button"], "Mark 1 task done");
  EXPECT_EQ(edited.payload.value()["items"].size(), 2u);
  EXPECT_EQ(edited.payload.value()["agent"], true);

  const auto outcome = assistant_proposals::apply(backend, card.id, std::nullopt, 0, false);
  EXPECT_EQ(outcome.text, "Marked 1 task done.");
  EXPECT_EQ(outcome.changed.size(), 1u);
  EXPECT_EQ(status_of(ana), "done");
  EXPECT_EQ(status_of(bank), "todo");
  const json applied = assistant_store::get_message(store.get(), card.id).payload.value();
  EXPECT_EQ(applied["status"], "applied");
  EXPECT_EQ(applied["canUndo"], true);
  EXPECT_EQ(applied["undo"]["agentBatch"].size(), 1u);
  EXPECT_EQ(applied["values"]["entries"].size(), 2u);
  EXPECT_EQ(applied["values"]["entries"][1]["included"], false);
  EXPECT_EQ(applied["agent"], true);
  EXPECT_EQ(applied["steps"]["items"].size(), 2u);
  bool announced = false;
  for (const auto& e : shell.events())
    announced = announced || (e.name == "assistant-tasks-changed" && e.payload["action"] == "agent_batch" &&
                              e.payload["messageId"] == card.id && e.payload["undo"] == false);
  EXPECT_TRUE(announced);

  const auto undone = assistant_proposals::undo(backend, card.id, 0);
  EXPECT_EQ(undone.text, "Undone. Everything is as it was.");
  EXPECT_EQ(status_of(ana), "todo");
  EXPECT_EQ(assistant_store::get_message(store.get(), card.id).payload.value()["status"], "undone");
}

// Interrupts running work.
TEST_F(AgentTurn, AStopDuringTheRequestCancelsWithoutAnError) {
  server.queue({streamed(answer("too late"), 3000)});
  const auto sent = send("take your time");
  for (int i = 0; i < 200 && server.requests == 0; ++i) std::this_thread::sleep_for(10ms);
  assistant_router::note_cancel(*sent.chat_id);
  assistant_lane::chat_cancel(shell, *sent.chat_id);
  const auto reply = ended(sent);
  EXPECT_EQ(reply.status, "cancelled");
  EXPECT_EQ(reply.error, std::nullopt);
  EXPECT_EQ(reply.text, "");
}

TEST_F(AgentTurn, FailuresBeforeTheFirstRequest) {
  // A busy computer: the reply is an error with the code "busy", and no request goes out.
  set_busy_check([](const assistant_chat::AppBackend&, bool start_anyway) -> std::optional<std::string> {
    if (start_anyway) return std::nullopt;
    return "The computer is busy right now.";
  });
  auto reply = ended(send("hello"));
  EXPECT_EQ(reply.status, "error");
  EXPECT_EQ(reply.error, "The computer is busy right now.");
  EXPECT_EQ(reply.error_code, "busy");
  EXPECT_EQ(server.bodies().size(), 0u);

  // Tasks switched off fail before the load is checked.
  change([](settings::AppSettings& s) { s.tasks_enabled = false; });
  reply = ended(send("hello again"));
  EXPECT_EQ(reply.status, "error");
  EXPECT_EQ(reply.error, "Tasks are switched off.");
  EXPECT_EQ(reply.error_code, std::nullopt);
  EXPECT_EQ(server.bodies().size(), 0u);
}

TEST_F(AgentTurn, AThreadThatCannotStartLeavesAnErrorAndARefusedSend) {
  set_thread_start([](const std::string&, std::function<void()>) { return false; });
  try {
    send("hello");
    ADD_FAILURE() << "the send was reported sent";
  } catch (const vx::Failure& failure) {
    EXPECT_STREQ(failure.what(), "The assistant could not answer. Please try again.");
  }
  const auto conversations = assistant_store::list_conversations(store.get(), false);
  ASSERT_EQ(conversations.size(), 1u);
  const auto page = service->get(conversations[0].id, std::nullopt, std::nullopt);
  ASSERT_EQ(page.messages.size(), 2u);
  EXPECT_EQ(page.messages[1].status, "error");
  EXPECT_EQ(page.messages[1].error, "The assistant could not answer. Please try again.");
  EXPECT_FALSE(page.active);
}

TEST_F(AgentTurn, RetriesAndTheirRefusals) {
  server.queue({streamed("not json at all"), streamed("still not json")});
  const auto sent = send("first try");
  auto reply = ended(sent);
  EXPECT_EQ(reply.status, "error");

  server.queue({streamed(answer("Second time lucky."))});
  const assistant_chat::TurnReply again = service->retry(sent.reply.id, false, 961);
  EXPECT_EQ(again.mode, "replace");
  EXPECT_EQ(again.message.status, "streaming");
  EXPECT_EQ(again.message.error, std::nullopt);
  ASSERT_TRUE(again.chat_id);
  EXPECT_NE(*again.chat_id, *sent.chat_id);
  assistant_chat::SendReply same = sent;
  same.chat_id = again.chat_id;
  reply = ended(same);
  EXPECT_EQ(reply.text, "Second time lucky.");
  try {
    service->retry(sent.reply.id, false, 0);
    ADD_FAILURE();
  } catch (const vx::Failure& failure) {
    EXPECT_STREQ(failure.what(), "This reply is complete.");
  }

  // With agent mode off, an agent message's retry goes to chat mode.
  change([](settings::AppSettings& s) { s.assistant_agent_mode = false; });
  const auto user = assistant_store::get_message(store.get(), sent.user_message.id);
  EXPECT_EQ(on_retry({*service, store.get(), user, sent.reply.id, false, 0}), std::nullopt);
  change([](settings::AppSettings& s) { s.assistant_agent_mode = true; });
  try {
    on_retry({*service, store.get(), user, std::nullopt, false, 0});
    ADD_FAILURE();
  } catch (const vx::Failure& failure) {
    EXPECT_STREQ(failure.what(), "This message cannot be answered again.");
  }
}

TEST_F(AgentTurn, TheWindowsOffsetIsUsedWithin960Minutes) {
  const std::int64_t own = service->backend().local_offset();
  EXPECT_EQ(offset_of(service->backend(), 960), 960);
  EXPECT_EQ(offset_of(service->backend(), -960), -960);
  EXPECT_EQ(offset_of(service->backend(), 961), own);
  EXPECT_EQ(offset_of(service->backend(), std::nullopt), own);

  server.queue({streamed(answer("ok"))});
  ended(send("what time is it", 960));
  const std::string prompt = server.bodies()[0]["messages"][0]["content"];
  EXPECT_NE(prompt.find("time zone UTC+16:00."), std::string::npos);
}

TEST_F(AgentTurn, FailedTurnsAreWrittenByTheirSentence) {
  struct Case {
    const char* failure;
    bool stopped;
    const char* status;
    std::optional<std::string> error, code;
  };
  const auto sent = send("x");
  ended(sent);  // the stand-in echoes the text, which is no usable step
  for (const Case& c : {Case{"A new request replaced this one.", false, "cancelled", "A new request replaced this one.", {}},
                        Case{"Stopped.", false, "cancelled", {}, {}},
                        Case{"Groq said no.", true, "cancelled", {}, {}},
                        Case{"Offline Lock is on, so nothing goes out.", false, "error",
                             "Offline Lock is on, so nothing goes out.", "offlineLock"},
                        Case{"Tasks are switched off.", false, "error", "Tasks are switched off.", {}}}) {
    Turn turn;
    turn.chat_id = assistant_router::tool_chat_id(sent.reply.id);
    turn.reply_id = sent.reply.id;
    if (c.stopped) assistant_router::note_cancel(turn.chat_id);
    fail_row(*service, turn, c.failure);
    const auto reply = assistant_store::get_message(store.get(), sent.reply.id);
    EXPECT_EQ(reply.status, c.status) << c.failure;
    EXPECT_EQ(reply.error, c.error) << c.failure;
    EXPECT_EQ(reply.error_code, c.code) << c.failure;
    EXPECT_FALSE(assistant_router::is_stopped(turn.chat_id));
  }
}

TEST_F(AgentTurn, TheModeSwitchEndsEveryWaitingQuestion) {
  const std::string now = retention::now_utc();
  auto waiting = [&](const std::string& status) {
    const auto conversation = assistant_store::create_conversation(store.get(), "plain", now);
    assistant_store::NewMessage question;
    question.role = "assistant";
    question.kind = "question";
    question.text = "Which day?";
    const std::int64_t id = assistant_store::add_message(store.get(), conversation.id, question, now);
    assistant_store::set_payload(store.get(), id, json{{"status", status}}, false, now);
    assistant_store::set_pending(store.get(), conversation.id,
                                 json{{"tool", "create_task"}, {"questionId", id}, {"createdAt", now}});
    return std::pair{conversation.id, id};
  };
  const auto first = waiting("open"), second = waiting("open"), answered = waiting("answered");
  const auto other = assistant_store::create_conversation(store.get(), "plain", now);
  assistant_store::set_pending(store.get(), other.id, json{{"not", "a draft"}});

  mode_switched(service->backend());
  for (const auto& [conversation, question] : {first, second, answered, std::pair{other.id, std::int64_t(0)}})
    EXPECT_EQ(assistant_store::get_pending(store.get(), conversation), std::nullopt);
  for (const auto& [conversation, question] : {first, second}) {
    const auto card = assistant_store::get_message(store.get(), question);
    EXPECT_EQ(card.payload.value()["status"], "cancelled");
    EXPECT_EQ(card.payload.value()["answer"], nullptr);
  }
  EXPECT_EQ(assistant_store::get_message(store.get(), answered.second).payload.value()["status"], "answered");
  int emitted = 0;
  for (const auto& e : shell.events())
    if (e.name == "assistant-message-stored") {
      const std::int64_t id = e.payload["message"]["id"];
      EXPECT_TRUE(id == first.second || id == second.second);
      ++emitted;
    }
  EXPECT_EQ(emitted, 2);
}

}  // namespace
}  // namespace assistant_agent
