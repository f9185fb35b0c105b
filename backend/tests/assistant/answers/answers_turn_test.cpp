// The dictation and prompt turns through the chat service over the real assistant, history and prompt stores,
// with a scripted lane in place of the model.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "assistant/answers/assistant_history.hpp"
#include "assistant/answers/assistant_library.hpp"
#include "assistant/chat/assistant_chat.hpp"
#include "common/failure.hpp"
#include "library/history.hpp"
#include "library/history_db.hpp"
#include "library/prompts.hpp"
#include "library/retention.hpp"
#include "platform/data_folder.hpp"
#include "platform/memory_shell.hpp"
#include "protection/sql.hpp"
#include "settings/settings.hpp"
#include "support/temp_dir.hpp"
#include "common/threads.hpp"

namespace {

using assistant_lane::StartReply;
using namespace std::chrono_literals;

struct Lane {
  std::mutex mutex;
  std::vector<std::vector<assistant_engine::ChatMessage>> messages;
  std::vector<vx::json> schemas;
  std::vector<bool> started_anyway;  // each start's start-anyway, as the lane was asked
  vx::json fields = vx::json::object();
  std::optional<std::string> refusal;
  bool refuse = false;
  assistant_chat::LaneCalls calls() {
    return {[this](const std::string&, std::vector<assistant_engine::ChatMessage> sent, assistant_engine::ChatParams params) {
              std::lock_guard lock(mutex);
              messages.push_back(std::move(sent));
              started_anyway.push_back(params.start_anyway);
              StartReply reply;
              reply.accepted = !refuse;
              reply.state = refuse ? "refused" : "started";
              if (refuse) reply.message = refusal;
              return reply;
            },
            [](const std::string&) { return true; }, [] { return true; },
            [this](const std::string&, const vx::json& schema, const std::vector<assistant_engine::ChatMessage>&,
                   const assistant_engine::ChatParams&) {
              std::lock_guard lock(mutex);
              schemas.push_back(schema);
              return fields;
            }};
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return messages.size();
  }
  std::string material(std::size_t k) {
    std::lock_guard lock(mutex);
    std::string all;
    for (const auto& m : messages.at(k)) all += m.content + "\n";
    return all;
  }
};

class AnswersTurn : public ::testing::Test {
 protected:
  void SetUp() override {
    data_folder::set_data_dir_override(dir.path());
    settings("local", true);
    shell.start();
    chats = std::make_shared<assistant_chat::Chats>(assistant_chat::AppBackend(shell), assistant_chat::Timings{},
                                                    lane.calls());
    store = chats->backend().open_store();
    conversation = chats->create(std::nullopt).id;
  }
  void TearDown() override {
    vx::stop_background_for_next(std::chrono::seconds(10));  // the turns end before the shell they announce to
    shell.stop();
  }

  void settings(const std::string& engine, bool read_history) {
    auto s = settings::load_settings();
    s.assistant_engine = engine;
    s.assistant_read_history = read_history;
    settings::save_settings(s);
  }
  std::int64_t add(const std::string& role, const std::string& text, const std::string& status = "complete") {
    assistant_store::NewMessage m;
    m.role = role;
    m.text = text;
    m.status = status;
    return assistant_store::add_message(store.get(), conversation, m, retention::now_utc());
  }
  void dictate(const std::string& at, const char* formatted, const char* raw = nullptr, const char* deleted = nullptr,
               const char* imported = nullptr) {
    auto db = history_db::open_history_db();
    sql::Statement(db.get(),
                   "INSERT INTO History (timestamp, app, formattedText, asrText, deletedAt, importedFrom) VALUES "
                   "(?1, 'Mail', ?2, ?3, ?4, ?5)")
        .bind_all(at, formatted ? std::optional<std::string>(formatted) : std::nullopt,
                  raw ? std::optional<std::string>(raw) : std::nullopt,
                  deleted ? std::optional<std::string>(deleted) : std::nullopt,
                  imported ? std::optional<std::string>(imported) : std::nullopt)
        .run();
  }
  assistant_store::Message message(std::int64_t id) { return assistant_store::get_message(store.get(), id); }
  std::vector<assistant_store::Message> all() {
    return chats->get(conversation, std::nullopt, std::int64_t{100}).messages;
  }
  std::vector<vx::json> writing_steps() {
    std::vector<vx::json> steps;
    for (const auto& e : shell.events())
      if (e.name == "assistant-tool-step" && e.payload["step"] == "writing") steps.push_back(e.payload);
    return steps;
  }
  assistant_history::Handled ask(const std::string& text, bool start_anyway = false) {
    const std::int64_t user = add("user", text), reply = add("assistant", "", "streaming");
    const auto ctx = reminders::Ctx::create(retention::now_utc(), 0);
    return assistant_history::on_request(*chats, store.get(), conversation, user, reply, text, ctx, 0,
                                         retention::now_utc(), start_anyway);
  }

  test_support::TempDir dir;
  memory_shell::MemoryShell shell;
  Lane lane;
  std::shared_ptr<assistant_chat::Chats> chats;
  data_lock::Connection store;
  std::int64_t conversation = 0;
};

TEST_F(AnswersTurn, NothingIsReadWhileReadingTheHistoryIsOff) {
  settings("local", false);
  dictate("2026-01-01 10:00:00.000 +00:00", "secret words");
  const auto handled = ask("summarise my dictations");
  EXPECT_EQ(handled.how, "history off");
  const auto reply = message(handled.message_id);
  EXPECT_EQ(reply.kind, "notice");
  EXPECT_EQ(reply.text, assistant_history::kHistoryOff);
  EXPECT_EQ(lane.count(), 0u);
}

TEST_F(AnswersTurn, AListShowsOnlyLiveDictationsOfThisAppNewestFirst) {
  dictate("2026-01-01 10:00:00.000 +00:00", "older one");
  dictate("2026-01-02 10:00:00.000 +00:00", "   ", "  raw words  ");
  dictate("2026-01-03 10:00:00.000 +00:00", "scrubbed", nullptr, "2026-01-04 00:00:00");
  dictate("2026-01-04 10:00:00.000 +00:00", "imported", nullptr, nullptr, "other app");
  dictate("2026-01-05 10:00:00.000 +00:00", "  ", " ");
  const auto handled = ask("show my dictations");
  EXPECT_EQ(handled.how, "result");
  const auto reply = message(handled.message_id);
  EXPECT_EQ(reply.kind, "result");
  EXPECT_EQ(reply.text, "I read your 2 dictations. That is all of them.");
  const auto& items = reply.payload->at("dictations").at("items");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["text"], "raw words");
  EXPECT_EQ(items[1]["text"], "older one");
  EXPECT_EQ(lane.count(), 0u);
}

TEST_F(AnswersTurn, AQuestionOnTheLocalEngineShowsTheCardThenStreamsAPrivateAnswer) {
  dictate("2026-01-01 10:00:00.000 +00:00", "the budget is forty pounds");
  const auto handled = ask("what did I say earlier about the budget");
  EXPECT_EQ(handled.how, "result, then a reply");
  ASSERT_EQ(lane.count(), 1u);
  EXPECT_NE(lane.material(0).find("1. "), std::string::npos);
  EXPECT_NE(lane.material(0).find("(in Mail): the budget is forty pounds"), std::string::npos);
  const auto answer = message(handled.message_id);
  EXPECT_EQ(answer.status, "streaming");
  EXPECT_EQ(answer.engine, "local");
  EXPECT_EQ(answer.payload->at("private"), true);
  EXPECT_EQ(answer.payload->at("basedOn"), "Based on your last dictation");
  const auto steps = writing_steps();
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0]["messageId"], handled.message_id);
  EXPECT_EQ(steps[0]["chatId"], *handled.chat_id);
}

TEST_F(AnswersTurn, ACloudEngineNeverGetsDictations) {
  settings("cloud:openai", true);
  dictate("2026-01-01 10:00:00.000 +00:00", "private words");
  auto handled = ask("summarise my dictations");
  EXPECT_EQ(handled.how, "history stays here");
  EXPECT_EQ(message(handled.message_id).kind, "notice");
  handled = ask("show my dictations");
  EXPECT_EQ(message(handled.message_id).text, "I read your dictation. That is all of them. They stayed on this computer.");
  EXPECT_EQ(lane.count(), 0u);

  const auto person = message(add("user", "summarise my dictations"));
  EXPECT_THROW(
      {
        try {
          assistant_history::retry(*chats, person, add("assistant", ""), false, 0, 20'000);
        } catch (const vx::Failure& failure) {
          EXPECT_STREQ(failure.what(), assistant_history::kNeedsNewCard);
          throw;
        }
      },
      vx::Failure);
  settings("local", true);
  EXPECT_TRUE(assistant_history::retry(*chats, person, add("assistant", "", "streaming"), false, 0, 20'000).chat_id);
  EXPECT_EQ(lane.count(), 1u);
}

TEST_F(AnswersTurn, ADictationAnswerStartsAnywayWhenThePersonChoseTo) {
  // On a busy computer the lane refuses a start without it; the person's choice must reach the lane.
  dictate("2026-01-01 10:00:00.000 +00:00", "the plan for Monday");
  for (const bool anyway : {false, true}) {
    ask("summarise my dictations", anyway);
    const auto person = message(add("user", "summarise my dictations"));
    assistant_history::retry(*chats, person, add("assistant", "", "streaming"), anyway, 0, 20'000);
  }
  std::lock_guard lock(lane.mutex);
  EXPECT_EQ(lane.started_anyway, (std::vector<bool>{false, false, true, true}));
}

TEST_F(AnswersTurn, ADeletedDictationsWordsLeaveOnlyTheEntriesThatCopiedIt) {
  dictate("2026-01-01 10:00:00.000 +00:00", "keep these words");
  dictate("2026-01-02 10:00:00.000 +00:00", "delete these words");
  dictate("2026-01-02 10:00:00.000 +00:00", "same second, kept");
  const auto handled = ask("show my dictations");
  std::vector<history::ScrubbedRow> told;
  history::set_scrubbed_hook([&](const std::vector<history::ScrubbedRow>& rows) {
    told = rows;
    EXPECT_EQ(assistant_history::forget_scrubbed(store.get(), rows, retention::now_utc()),
              std::vector<std::int64_t>{handled.message_id});
  });
  EXPECT_EQ(history::delete_history_impl({"qib:2"}), 1);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].id, 2);
  EXPECT_EQ(told[0].timestamp, "2026-01-02 10:00:00.000 +00:00");
  told.clear();
  EXPECT_EQ(history::delete_history_impl({"qib:2"}), 0);  // scrubbed already: the hook is not told again
  EXPECT_TRUE(told.empty());
  history::set_scrubbed_hook(nullptr);
  std::map<std::int64_t, std::string> words;  // row id → the card's words
  const vx::json scrubbed = *message(handled.message_id).payload;
  for (const auto& item : scrubbed.at("dictations").at("items")) words[item.at("id").get<std::int64_t>()] = item.at("text");
  EXPECT_EQ(words, (std::map<std::int64_t, std::string>{
                       {1, "keep these words"}, {2, "Transcript and recording deleted"}, {3, "same second, kept"}}));

  // A card written before its entries kept their row's id is matched by the timestamp.
  vx::json old = *message(handled.message_id).payload;
  for (auto& item : old["dictations"]["items"]) item.erase("id");
  assistant_store::set_payload(store.get(), handled.message_id, old, false, retention::now_utc());
  EXPECT_EQ(assistant_history::forget_scrubbed(store.get(), {{1, "2026-01-01 10:00:00.000 +00:00"}}, retention::now_utc()),
            std::vector<std::int64_t>{handled.message_id});
  std::vector<std::string> texts;
  const vx::json legacy = *message(handled.message_id).payload;
  for (const auto& item : legacy.at("dictations").at("items")) texts.push_back(item.at("text"));
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Transcript and recording deleted"), 2);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "same second, kept"), 1);
}

std::string failure_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const vx::Failure& failure) {
    return failure.what();
  }
  return "";
}

TEST_F(AnswersTurn, ADictationCardSendsItsOwnEntriesOnceAndOnlyToItsProvider) {
  const std::int64_t person = add("user", "summarise my dictations");
  assistant_resolver::Draft draft;
  draft.user_message_id = person;
  const auto card = assistant_history::send_card("history", "your last dictation", "Groq",
                                                 {{"Today, 9:05 AM", "Mail", "card words"}}, 1, draft, "", retention::now_utc());
  const auto now = retention::now_utc();
  auto empty = card.payload;
  empty["values"]["entries"] = vx::json::array();
  EXPECT_EQ(failure_of([&] { assistant_history::send_once(*chats, store.get(), empty, draft, 0, now); }),
            assistant_history::kNotACard);

  settings("cloud:openai", true);
  const std::size_t before = all().size();
  EXPECT_EQ(failure_of([&] { assistant_history::send_once(*chats, store.get(), card.payload, draft, 0, now); }),
            assistant_history::kNeedsNewCard);
  EXPECT_EQ(all().size(), before);
  EXPECT_EQ(lane.count(), 0u);

  settings("cloud:groq", false);  // the entries come from the card, not from the history
  EXPECT_EQ(failure_of([&] { assistant_history::send_once(*chats, store.get(), card.payload, draft, 0, now); }), "");
  ASSERT_EQ(lane.count(), 1u);
  EXPECT_NE(lane.material(0).find("1. Today, 9:05 AM (in Mail): card words"), std::string::npos);
  EXPECT_EQ(all().back().engine, "groq");

  lane.refuse = true;
  lane.refusal = "The assistant engine is not ready yet.";
  EXPECT_EQ(failure_of([&] { assistant_history::send_once(*chats, store.get(), card.payload, draft, 0, now); }),
            "The assistant engine is not ready yet.");
  lane.refusal.reset();
  EXPECT_EQ(failure_of([&] { assistant_history::send_once(*chats, store.get(), card.payload, draft, 0, now); }),
            "The assistant could not answer. Please try again.");
}

// ---- Prompts ----------------------------------------------------------------------------------------------------

class PromptTurn : public AnswersTurn {
 protected:
  void SetUp() override {
    AnswersTurn::SetUp();
    auto db = prompts::open_prompts_db();
    prompts::Query query;
    query.scope = "personal";
    query.limit = 500;
    for (const auto& p : prompts::search_page(db.get(), query).rows) prompts::delete_prompt(db.get(), p.id);
  }
  std::int64_t prompt(const std::string& title, const std::string& body) {
    auto db = prompts::open_prompts_db();
    prompts::PromptInput input;
    input.title = title;
    input.body = body;
    return prompts::save(db.get(), input);
  }
  struct Ran {
    std::string outcome;
    std::int64_t user = 0, reply = 0;
    std::uint32_t form_calls = 0;
  };
  Ran use(const std::string& text, std::optional<std::int64_t> user = std::nullopt) {
    Ran ran;
    ran.user = user ? *user : add("user", text);
    ran.reply = add("assistant", "", "streaming");
    const auto ctx = reminders::Ctx::create(retention::now_utc(), 0);
    const std::vector<assistant_engine::ChatMessage> opening = {{"system", "sys"}, {"user", text}};
    const std::string key = "conversations-tool-1";
    const assistant_library::FieldTurn turn{opening, key, ran.form_calls, nullptr};
    ran.outcome = assistant_library::use_prompt_turn(*chats, store.get(), conversation, ran.user, ran.reply, text, ctx, turn);
    return ran;
  }
  void wait_for_lane(std::size_t n) {
    for (int i = 0; i < 400 && lane.count() < n; ++i) std::this_thread::sleep_for(25ms);
  }
};

TEST_F(PromptTurn, ALocalEngineFillsWhatThePersonSaidAndWritesADraft) {
  prompt("Intro", "Write to [client] at [ company ] about [topic].");
  lane.fields = {{"f1", "Talvo"}, {"f2", "  Acme  "}, {"f3", "pricing"}};
  const auto ran = use("use my intro prompt for Talvo at Acme");
  EXPECT_EQ(ran.outcome, "handed to draft");
  EXPECT_EQ(ran.form_calls, 1u);
  ASSERT_EQ(lane.schemas.size(), 1u);
  EXPECT_EQ(lane.schemas[0]["required"], vx::json::array({"f1", "f2", "f3"}));
  ASSERT_EQ(lane.count(), 1u);
  EXPECT_NE(lane.material(0).find("Write to Talvo at Acme about [topic]."), std::string::npos);  // "pricing" not said
  EXPECT_TRUE(message(ran.reply).draft.has_value());
  EXPECT_EQ(message(ran.user).payload->at("route"), "tool");
}

TEST_F(PromptTurn, NoticesForMissingTooLongAndUnnamedPrompts) {
  EXPECT_EQ(message(use("use my intro prompt").reply).text, "You have no saved prompts yet. Add one on the Prompts page.");
  const std::int64_t user = add("user", "use it");
  assistant_store::set_payload(store.get(), user, vx::json{{"promptId", 17}, {"route", "tool"}}, false, retention::now_utc());
  EXPECT_EQ(message(use("use it", user).reply).text, "That prompt is not there any more.");

  prompt("Long", std::string(2800, 'x'));
  prompt("Longer", std::string(2801, 'y'));
  EXPECT_EQ(use("use my long prompt").outcome, "handed to draft");
  EXPECT_EQ(message(use("use my longer prompt").reply).text,
            "That prompt is too long to use here. Open it in Prompts and copy it instead.");
  EXPECT_EQ(message(use("use a prompt").reply).text,
            "Which prompt? Say its name, for example: use my cold email prompt.");
  EXPECT_EQ(message(use("use my zebra prompt").reply).text, "I could not find a prompt called \"zebra\".");
  prompt("Email intro", "a");
  prompt("Email follow-up", "b");
  const auto which = use("use my email prompt");
  EXPECT_EQ(which.outcome, "which prompt");
  EXPECT_EQ(message(which.reply).payload->at("prompts").at("items").size(), 2u);
  EXPECT_EQ(lane.count(), 1u);
}

TEST_F(PromptTurn, ACloudEngineAsksFirstAndAPressCountsOnlyForItsProvider) {
  settings("cloud:openai", true);
  const std::int64_t id = prompt("Intro", "Say hello.");
  const auto first = use("use my intro prompt");
  EXPECT_EQ(first.outcome, "send once card");
  const auto card = message(first.reply);
  EXPECT_EQ(card.kind, "proposal");
  EXPECT_EQ(card.payload->at("values").at("provider"), "OpenAI");
  EXPECT_EQ(card.payload->at("values").at("entries")[0]["text"], "Say hello.");
  EXPECT_EQ(lane.count(), 0u);
  const auto draft = *assistant_resolver::read_draft(card.payload->at("draft"));
  EXPECT_EQ(draft.target_id, id);

  // Another provider chosen since: nothing is marked or sent.
  settings("cloud:groq", true);
  EXPECT_EQ(failure_of([&] { assistant_library::send_prompt_once(*chats, store.get(), draft, 0, retention::now_utc()); }),
            assistant_library::kPromptNeedsNewCard);
  EXPECT_EQ(message(first.user).payload->contains("pressed"), false);

  // A press for OpenAI that reaches a turn on Groq is not a press: a new card, and the mark is gone.
  assistant_store::set_payload(store.get(), first.user,
                               vx::json{{"pressed", true}, {"promptId", id}, {"provider", "OpenAI"}, {"route", "tool"}},
                               false, retention::now_utc());
  EXPECT_EQ(use("use my intro prompt", first.user).outcome, "send once card");
  EXPECT_FALSE(message(first.user).payload->contains("pressed"));
  EXPECT_EQ(lane.count(), 0u);

  settings("cloud:openai", true);
  assistant_library::send_prompt_once(*chats, store.get(), draft, 0, retention::now_utc());
  wait_for_lane(1);
  ASSERT_EQ(lane.count(), 1u);
  EXPECT_NE(lane.material(0).find("Say hello."), std::string::npos);
  EXPECT_EQ(all().back().engine, "openai");

  assistant_resolver::Draft no_target = draft;
  no_target.target_id.reset();
  EXPECT_EQ(failure_of([&] { assistant_library::send_prompt_once(*chats, store.get(), no_target, 0, retention::now_utc()); }),
            assistant_history::kNotACard);
}

TEST_F(PromptTurn, TwoPressesOfOneCardAtOnceStartOneTurn) {
  settings("cloud:openai", true);
  prompt("Intro", "Say hello.");
  const auto first = use("use my intro prompt");
  const auto draft = *assistant_resolver::read_draft(message(first.reply).payload->at("draft"));
  const std::size_t before = all().size();
  std::vector<std::string> failures(2);
  std::vector<std::thread> presses;
  for (int i = 0; i < 2; ++i)
    presses.emplace_back([&, i] {
      auto db = chats->backend().open_store();
      failures[i] = failure_of([&] { assistant_library::send_prompt_once(*chats, db.get(), draft, 0, retention::now_utc()); });
    });
  for (auto& t : presses) t.join();
  EXPECT_EQ(std::count(failures.begin(), failures.end(), ""), 1);
  EXPECT_EQ(std::count(failures.begin(), failures.end(), "This change was already made."), 1);
  wait_for_lane(1);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(lane.count(), 1u);
  EXPECT_EQ(all().size(), before + 1);
}

}  // namespace
