// A chat-mode model turn: a short intent request picks the job (asked again once when the answer names none), the
// guard may hold the choice back with a question card, and a form request fills the chosen job's form, of which
// the checks keep only what the person said. Read jobs are then answered from the data, change jobs go into the
// draft dialogue, and chat and writing go to the chat service's plain answer.
#include <cstdlib>

#include "assistant/answers/assistant_library.hpp"
#include "assistant/drafts/assistant_resolver.hpp"
#include "assistant/router/assistant_router.hpp"
#include "common/failure.hpp"
#include "common/utf8.hpp"
#include "library/retention.hpp"
#include "protection/sql.hpp"
#include "settings/settings.hpp"
#include "tasks/tasks_days.hpp"

namespace assistant_router {
using assistant_engine::ChatMessage;
using assistant_tools::Intent;
using assistant_tools::Tool;

namespace {

// This goes in after the opening messages, so "above" in the wording points at the person's
// message, which must come earlier in the list.
constexpr const char* kIntentPrompt =
    "Which one job does the person's message above ask for? Reply with only JSON: {\"intent\": the job's name, "
    "\"confidence\": \"high\" when you are sure, \"low\" when you are not}.";
constexpr const char* kIntentAgain = "That answer did not name one of the jobs. Reply again with only the JSON.";
constexpr const char* kFormAgain = "That was not the form. Reply again with only the JSON object.";
// Shown to the person when the second try at either the intent or the form also fails its check.
constexpr const char* kNotUnderstood = "I did not understand that. Could you say it another way?";

// The key "chatId" is present in every event, with null when there is no id, so a listener need
// not test for a missing key.
vx::ordered_json step_event(std::int64_t conversation_id, std::int64_t reply_id, std::string_view step,
                            const std::optional<std::string>& chat_id) {
  return {{"conversationId", conversation_id},
          {"messageId", reply_id},
          {"step", step},
          {"chatId", chat_id ? vx::json(*chat_id) : vx::json(nullptr)}};
}

// Temperature zero makes the model take its likeliest token, which suits answers that must fit a
// schema. The limit differs by request: 40 tokens for an intent, 320 for a form.
assistant_engine::ChatParams request_params(std::uint32_t max_tokens) {
  assistant_engine::ChatParams params;
  params.max_tokens = max_tokens;
  params.temperature = 0.0f;
  return params;
}

// Stores the finished reply, then announces its row. The label comes back unchanged, so that a
// caller can end the turn and name its outcome in one return; it is not part of what is stored.
std::string finish(assistant_chat::Chats& chats, sqlite3* db, std::int64_t reply_id, std::string_view kind,
                   std::string_view text, const std::optional<vx::json>& payload, std::string label) {
  assistant_store::finish_tool_reply(db, reply_id, kind, text, payload, retention::now_utc());
  emit_row(chats, db, reply_id);
  return label;
}

// The state of one turn while run_model_turn is on the stack. It holds references and raw database
// pointers, so it must not outlive that call or the connections opened there. Its methods are
// const, yet they count requests in stats and change shown_step.
struct ModelRun {
  assistant_chat::Chats& chats;
  const ModelTurn& turn;
  TurnStats& stats;
  sqlite3* db;
  sqlite3* tasks_db;
  const reminders::Ctx& ctx;

  // The reply's payload holds the last step written; a step it already shows is only announced.
  mutable std::string shown_step;

  // Example: a turn that opens on "understanding" only sends the event for its first step, then
  // "reading" is written as well. A step that carries a chat id is written even when its name has
  // not changed.
  void step(std::string_view name, std::optional<std::string> chat_id = std::nullopt) const {
    if (name == shown_step && !chat_id) {
      chats.backend().emit("assistant-tool-step", step_event(turn.conversation_id, turn.reply_id, name, chat_id));
      return;
    }
    report_step(chats, db, turn.conversation_id, turn.reply_id, name, chat_id);
    // Set even when the write inside report_step failed, so the same step without a chat id is not
    // written again.
    shown_step = std::string(name);
  }

  // A stop that came between two requests ends the turn before the next one.
  void check_stop() const {
    if (const auto reason = stop_asked(chats, turn.chat_id)) throw vx::Failure(*reason);
  }

  // The second check drops an answer that arrived while a stop was being asked for, so nothing is
  // stored or started from it.
  vx::json ask(const vx::json& schema, const std::vector<ChatMessage>& messages, std::uint32_t max_tokens) const {
    check_stop();
    vx::json answer = chats.complete_json(turn.chat_id, schema, messages, request_params(max_tokens));
    check_stop();
    return answer;
  }

  // Gets the job in at most two requests, then takes one of three ways: on to the tool, over to
  // the plain chat answer, or to a question card when the guard does not let the choice proceed.
  std::string intent_turn(const std::vector<ChatMessage>& opening) const {
    step("understanding");
    // A copy, because continue_with_tool later builds the form request from the same opening,
    // which must not contain the intent prompt or a rejected answer.
    std::vector<ChatMessage> messages = opening;
    messages.emplace_back("system", kIntentPrompt);
    ++stats.router_calls;
    vx::json answer = ask(assistant_tools::router_schema(), messages, 40);
    auto chosen = assistant_tools::check_router(answer);
    if (!chosen) {
      // The rejected answer is put back as the model's own message, so that "That answer" in the
      // next line has something to refer to.
      messages.emplace_back("assistant", answer.dump());
      messages.emplace_back("user", kIntentAgain);
      ++stats.router_calls;
      answer = ask(assistant_tools::router_schema(), messages, 40);
      chosen = assistant_tools::check_router(answer);
    }
    if (!chosen) return finish(chats, db, turn.reply_id, "notice", kNotUnderstood, std::nullopt, "not understood");
    const auto [proceed, intent] = guard_routed(chosen->second, chosen->first, turn.text);
    if (proceed && intent.kind == Intent::Kind::Job) {
      stats.tool = std::string(assistant_tools::name(intent.tool));
      return continue_with_tool(intent.tool, opening);
    }
    if (proceed) {
      stats.tool = intent.name();
      // The chat answer takes over the same reply row, so this turn does not finish it. The step
      // after it carries the id that the start returned, not the one this turn was given.
      const assistant_chat::MaterialStart started =
          chats.answer_as_chat(turn.user_id, turn.reply_id, turn.start_anyway, turn.offset, turn.chat_id);
      step("writing", started.chat_id);
      return "handed to " + intent.name();
    }
    const bool was_job = intent.kind == Intent::Kind::Job;
    // When the intent held back was no job, there is none to offer, so the card offers adding a
    // task instead.
    return intent_question(was_job ? intent.tool : Tool::create_task, was_job);
  }

  // The person is asked whether the job was meant, with a pending draft that the answer continues. The draft
  // is written before the question is finished, so that a finished question always has it.
  std::string intent_question(Tool offered, bool was_job) const {
    assistant_resolver::Ask question;
    question.field = "intent";
    question.text = was_job ? "Should I " + utf8::lower(assistant_tools::offer(offered)) + ", or just answer?"
                            : "Should I add this as a task, or just answer?";
    question.free_text = false;
    // The chip ids are a contract with answer_question: it strips "tool:" and looks up the rest as
    // a job name, takes "chat" as the plain answer, and refuses other ids on this card.
    question.chips = {assistant_resolver::chip("tool:" + std::string(assistant_tools::name(offered)),
                                               assistant_tools::offer(offered)),
                      assistant_resolver::chip("chat", "Just answer")};
    assistant_resolver::Draft draft;
    draft.tool = std::string(assistant_tools::name(offered));
    // Kept so that choose_job can fetch the first message again and run the job on its text, not
    // on the chip's label.
    draft.user_message_id = turn.user_id;
    // The reply row itself becomes the card. draft_waiting_on compares this id with the card being
    // answered, and a mismatch refuses the answer.
    draft.question_id = turn.reply_id;
    draft.field = "intent";
    draft.created_at = retention::now_utc();
    assistant_store::set_pending(db, turn.conversation_id, vx::json(assistant_resolver::to_json(draft)));
    return finish(chats, db, turn.reply_id, "question", question.text,
                  vx::json(question.payload(assistant_tools::name(offered))), "question intent");
  }

  // Runs a job that is already decided, whether the intent request or the caller picked it. The
  // branches go from special to general, and what none of them takes ends in the draft dialogue.
  std::string continue_with_tool(Tool tool, const std::vector<ChatMessage>& opening) const {
    const std::string now = retention::now_utc();
    if (tool == Tool::use_prompt) {
      const assistant_library::FieldTurn fields{opening, turn.chat_id, stats.form_calls,
                                                [this](std::string_view name) { step(name); }, turn.start_anyway};
      const std::string outcome = assistant_library::use_prompt_turn(chats, db, turn.conversation_id, turn.user_id,
                                                                     turn.reply_id, turn.text, ctx, fields);
      emit_row(chats, db, turn.reply_id);
      return outcome;
    }
    // A message whose job the intent request picked was stored without a tool, so the choice is
    // written to its payload here.
    assistant_store::set_payload(db, turn.user_id, vx::json{{"route", "tool"}, {"tool", assistant_tools::name(tool)}},
                                 false, now);
    step("reading");
    const assistant_tools::KnownNames names = assistant_tools::names(tasks_db, tasks::date_text(ctx.day));
    // Stays empty for a job without a form schema; such a job makes no model request here.
    assistant_tools::Form form;
    if (const auto schema = assistant_tools::form_schema(tool)) {
      std::vector<ChatMessage> messages;
      bool noted = false;
      // The form note goes just before the first user message. With the usual opening the order
      // becomes system, system, note, person's message, and then the instruction to fill in the
      // form.
      for (const ChatMessage& m : opening) {
        if (!noted && m.role == "user") {
          messages.emplace_back("system", assistant_tools::form_note(tool, names.categories, names.goals));
          noted = true;
        }
        messages.push_back(m);
      }
      if (!noted) messages.emplace_back("system", assistant_tools::form_note(tool, names.categories, names.goals));
      messages.emplace_back("system", "Fill in the " + std::string(assistant_tools::name(tool)) +
                                          " form for the message above, copying the person's own words. Reply with "
                                          "only the JSON.");
      // Categories and goals are joined into one list for the check, which therefore cannot tell
      // which kind a name was.
      std::vector<std::string> known = names.categories;
      known.insert(known.end(), names.goals.begin(), names.goals.end());
      ++stats.form_calls;
      vx::json answer = ask(*schema, messages, 320);
      auto checked = assistant_tools::check_form_with(tool, answer, turn.text, known);
      if (!checked) {
        messages.emplace_back("assistant", answer.dump());
        messages.emplace_back("user", kFormAgain);
        ++stats.form_calls;
        answer = ask(*schema, messages, 320);
        checked = assistant_tools::check_form_with(tool, answer, turn.text, known);
      }
      if (!checked) return finish(chats, db, turn.reply_id, "notice", kNotUnderstood, std::nullopt, "not understood");
      form = std::move(*checked);
    }
    if (assistant_tools::reads_at_once(tool)) {
      step("looking");
      try {
        const assistant_tools::ReadAnswer answer = assistant_tools::run_read(tasks_db, tool, form, ctx);
        return finish(chats, db, turn.reply_id, "result", answer.text, answer.payload, "result");
      } catch (const vx::Failure& failure) {
        // A failed read becomes a finished notice, so the turn still ends normally with its own
        // label.
        return finish(chats, db, turn.reply_id, "notice", failure.what(), std::nullopt, "notice");
      }
    }
    if (tool == Tool::recent_dictations || tool == Tool::find_prompt || tool == Tool::list_snippets) {
      step("looking");
      const auto answered = assistant_library::run_read(chats, db, turn.conversation_id, turn.user_id, turn.reply_id,
                                                        tool, turn.text, form.words, ctx, now, turn.start_anyway);
      // The row announced is the one the library names, which need not be this turn's reply id.
      emit_row(chats, db, answered.reply_id);
      return answered.outcome;
    }
    // The change jobs and a task's history go into the draft dialogue.
    assistant_resolver::Draft draft =
        assistant_resolver::start_draft(tasks_db, static_cast<std::uint8_t>(tool), form, turn.text, ctx);
    // Both fields must be set before settle, which takes the draft by move.
    draft.user_message_id = turn.user_id;
    draft.created_at = now;
    const std::string label = settle(chats, db, turn.conversation_id, turn.reply_id, std::move(draft), ctx, now);
    emit_row(chats, db, turn.reply_id);
    return label;
  }
};

}  // namespace

void report_step(assistant_chat::Chats& chats, sqlite3* db, std::int64_t conversation_id, std::int64_t reply_id,
                 std::string_view step, const std::optional<std::string>& chat_id) {
  // A step only shows progress, so a failed write must not end the turn. The event is sent after
  // the try block and goes out either way.
  try {
    assistant_store::set_payload(db, reply_id, vx::json{{"step", step}}, false, retention::now_utc());
  } catch (const std::exception&) {
  }
  chats.backend().emit("assistant-tool-step", step_event(conversation_id, reply_id, step, chat_id));
}

std::vector<assistant_engine::ChatMessage> opening(assistant_chat::Chats& chats, sqlite3* db, std::int64_t day,
                                                   const std::string& text) {
  std::vector<ChatMessage> messages;
  messages.emplace_back("system", assistant_context::system_message(chats.facts(db), day));
  messages.emplace_back("system", assistant_tools::tool_system());
  ChatMessage person("user", text);
  // Marks the person's own words. The retry lines also have the role "user" but are not given this
  // source.
  person.source = "person";
  messages.push_back(std::move(person));
  return messages;
}

// Stores both rows and returns at once with the reply still open; the model's work happens on the
// thread started at the end.
assistant_chat::SendReply start_model_turn(assistant_chat::Chats& chats, sqlite3* db,
                                           const assistant_store::Conversation& conversation, const std::string& text,
                                           const std::string& source, std::optional<Tool> tool, std::int64_t day,
                                           std::int64_t minute, const std::string& now, std::int64_t offset,
                                           const std::string& engine, bool start_anyway) {
  auto replaced = chats.stop_active(assistant_chat::kReplacedSentence, std::nullopt);
  std::int64_t user_id = 0, reply_id = 0;
  {
    // Held around the whole transaction and released with the block, before the thread starts. The
    // message, its reply and the first step are committed together, so none of them appears
    // without the others.
    std::lock_guard pairing(chats.pair_rows());
    sql::WriteTransaction transaction(db);
    user_id = store_user(db, conversation, text, source, "tool", tool, now);
    reply_id = open_reply(db, conversation.id, user_id, engine, now);
    // Must agree with the first step that run_model_turn gives to ModelRun. If they differed, step
    // would take the name as already shown and leave the other one stored.
    assistant_store::set_payload(db, reply_id, vx::json{{"step", tool ? "reading" : "understanding"}}, true, now);
    transaction.commit();
  }
  const std::string chat_id = tool_chat_id(reply_id);
  auto guard = chats.tool_turn(chat_id, conversation.id, reply_id);
  // Built before the thread starts, so the caller gets the reply as it was opened and not halfway
  // through the turn's changes.
  assistant_chat::SendReply reply = reply_of(chats, db, conversation.id, user_id, reply_id, chat_id, replaced);
  run_turn_thread(chats.shared_from_this(), std::move(guard),
                  {conversation.id, user_id, reply_id, text, tool, day, minute, offset, chat_id, start_anyway});
  return reply;
}

// Opens its own connections, because it runs apart from the call that stored the rows. A Failure
// thrown here or in a step is not caught in this function and reaches its caller.
std::string run_model_turn(assistant_chat::Chats& chats, const ModelTurn& turn, TurnStats& stats) {
  data_lock::Connection db = chats.backend().open_store();
  // Checked before the tasks database is opened, so a turn with tasks switched off does not touch
  // it.
  if (!settings::load_settings().tasks_enabled) throw vx::Failure("Tasks are switched off.");
  data_lock::Connection tasks_db = chats.backend().open_tasks();
  const reminders::Ctx ctx = tool_ctx(chats.backend(), retention::now_utc(), turn.offset);
  const std::vector<ChatMessage> messages = opening(chats, db.get(), turn.day, turn.text);
  // Every model turn starts with its reply showing the first step (set where the turn was started).
  const ModelRun run{chats, turn, stats, db.get(), tasks_db.get(), ctx, turn.tool ? "reading" : "understanding"};
  // A job given by the caller skips the intent request and the guard, so a job with a form costs
  // one or two requests here instead of two to four.
  if (turn.tool) return run.continue_with_tool(*turn.tool, messages);
  return run.intent_turn(messages);
}

}  // namespace assistant_router
