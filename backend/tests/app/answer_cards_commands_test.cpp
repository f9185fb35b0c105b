// The answers' cards pressed through the proposal card commands: a snippet card added to "snippets.json" and taken
// back, and a prompt's "Send this once" card pressed twice at once.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "assistant/answers/assistant_history.hpp"
#include "assistant/chat/assistant_chat.hpp"
#include "assistant/drafts/assistant_proposals.hpp"
#include "library/retention.hpp"
#include "settings/settings.hpp"
#include "support/command_harness.hpp"
#include "tasks/tasks.hpp"

namespace {

// Each test gets its own conversation in the store that the chat backend opens, so a card written
// here is one the commands can find by its message id.
class AnswerCards : public test_support::CommandHarnessWithData {
 protected:
  void SetUp() override {
    // The base set-up comes first, because the store is opened through the harness's shell.
    CommandHarnessWithData::SetUp();
    store = assistant_chat::chats(shell)->backend().open_store();
    conversation = assistant_store::create_conversation(store.get(), "plain", retention::now_utc()).id;
  }
  // The message is stored first because the payload is attached by its id; a plain chat message
  // may go without one.
  std::int64_t add(const std::string& role, const std::string& kind, const std::string& text,
                   const std::optional<vx::json>& payload) {
    assistant_store::NewMessage m;
    m.role = role;
    m.kind = kind;
    m.text = text;
    const auto id = assistant_store::add_message(store.get(), conversation, m, retention::now_utc());
    if (payload) assistant_store::set_payload(store.get(), id, *payload, true, retention::now_utc());
    return id;
  }
  // Builds the card from a draft with the trigger as title and the expansion as notes, then stores
  // its text and payload as the assistant's message. The id it returns is what proposal_apply and
  // proposal_undo are called with.
  std::int64_t snippet_card(const std::string& trigger, const std::string& text) {
    assistant_resolver::Draft d;
    d.tool = "create_snippet";
    d.title = trigger;
    d.notes = text;
    auto tasks_db = tasks::open_tasks_db();
    const auto built = assistant_proposals::build_kept(tasks_db.get(), d, reminders::Ctx::create(retention::now_utc(), 0),
                                                       retention::now_utc(), "add it", std::nullopt);
    return add("assistant", "proposal", built.text, vx::json(built.payload));
  }
  // Reads raw bytes, so indentation and line ends are compared exactly; a file that cannot be
  // opened gives an empty text.
  std::string snippets() {
    std::ifstream in(dir / "snippets.json", std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  data_lock::Connection store;
  std::int64_t conversation = 0;
};

TEST_F(AnswerCards, ASnippetCardIsAddedAndTakenBack) {
  const auto id = snippet_card("omw", "On my way!");
  const auto applied = call("proposal_apply", {{"messageId", id}, {"edits", nullptr}});
  ASSERT_EQ(applied.failure, "");
  EXPECT_EQ(snippets(), "[\n  {\n    \"trigger\": \"omw\",\n    \"expansion\": \"On my way!\"\n  }\n]");
  EXPECT_EQ(call("get_snippets", vx::json::object()).value, vx::json::parse(R"([{"trigger":"omw","expansion":"On my way!"}])"));

  // The capital letters do not make it a new phrase. The card itself is built and stored; the
  // refusal comes only when it is applied.
  const auto taken = snippet_card("OMW", "other");
  EXPECT_EQ(call("proposal_apply", {{"messageId", taken}, {"edits", nullptr}}).failure,
            "You already have a snippet for that phrase.");

  // The refused card has not touched the first one, which can still be taken back, and the file
  // stays as an empty array.
  ASSERT_EQ(call("proposal_undo", {{"messageId", id}}).failure, "");
  EXPECT_EQ(snippets(), "[]");
}

TEST_F(AnswerCards, TwoPressesOfOnePromptCardStartOneTurn) {
  auto s = settings::load_settings();
  s.assistant_engine = "cloud:openai";
  settings::save_settings(s);
  // Stored before the card, because the draft refers to this message by id.
  const auto person = add("user", "chat", "use my intro prompt", vx::json{{"route", "tool"}, {"tool", "use_prompt"}});
  assistant_resolver::Draft draft;
  draft.tool = "use_prompt";
  draft.user_message_id = person;
  draft.created_at = retention::now_utc();
  draft.title = "Intro";
  draft.target_id = 5;
  const auto card = assistant_history::send_card("prompt", "your prompt \"Intro\"", "OpenAI",
                                                 {{"Your prompt: Intro", std::nullopt, "Say hello."}}, 1, draft,
                                                 "use my intro prompt", retention::now_utc());
  const auto id = add("assistant", "proposal", card.text, card.payload);
  // Sized before the threads start: each press writes its own element, so no lock is needed.
  std::vector<std::string> failures(2);
  std::vector<std::thread> presses;
  for (int i = 0; i < 2; ++i)
    presses.emplace_back([&, i] { failures[i] = call("proposal_apply", {{"messageId", id}, {"edits", nullptr}}).failure; });
  for (auto& t : presses) t.join();
  // Either thread may win, so the test counts successes instead of naming one.
  EXPECT_EQ(std::count(failures.begin(), failures.end(), ""), 1);
  const auto messages = assistant_chat::chats(shell)->get(conversation, std::nullopt, std::int64_t{50}).messages;
  ASSERT_EQ(messages.size(), 3u);  // the person's message, the card and one new reply
  // The turn ends (no engine runs here) before the data folder goes.
  for (int i = 0; i < 200 && assistant_store::get_message(store.get(), messages[2].id).status == "streaming"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
}

}  // namespace
