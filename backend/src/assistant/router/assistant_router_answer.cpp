// The answer to a question card: a typed answer goes into the conversation as a new message, which the waiting
// draft then reads; a chip goes to the push-back answer, to the draft dialogue, or, on the card that asks which
// job was meant, answers the first message as plain chat or runs the chosen job (the jobs that need their form
// filled on a thread of their own).
#include "assistant/answers/assistant_library.hpp"
#include "assistant/router/assistant_router.hpp"
#include "common/civil_days.hpp"
#include "common/failure.hpp"
#include "common/utf8.hpp"
#include "library/retention.hpp"

namespace assistant_router {
namespace {

using assistant_tools::Tool;

constexpr std::int64_t kOffsetMost = 960;
constexpr const char* kNotAChoice = "That answer is not one of the choices.";

bool is_open(const assistant_store::Message& card) {
  if (card.kind != "question" || !card.payload || !card.payload->is_object()) return false;
  const auto status = card.payload->find("status");
  return status != card.payload->end() && *status == "open";
}

bool was_answered(const assistant_store::Message& card) {
  if (card.kind != "question") return true;
  if (!card.payload || !card.payload->is_object()) return false;
  const auto status = card.payload->find("status");
  return status != card.payload->end() && *status == "answered";
}

// The label of the chip among the card's chips; none when it is not there or has no text label.
std::optional<std::string> label_of(const assistant_store::Message& card, const std::string& chip) {
  const auto chips = card.payload->find("chips");
  if (chips == card.payload->end() || !chips->is_array()) return std::nullopt;
  for (const vx::json& offered : *chips) {
    if (!offered.is_object()) continue;
    const auto id = offered.find("id");
    if (id == offered.end() || *id != chip) continue;
    const auto label = offered.find("label");
    if (label == offered.end() || !label->is_string()) return std::nullopt;
    return label->get<std::string>();
  }
  return std::nullopt;
}

// The job of an intent card's chip "tool:NAME".
std::optional<Tool> chosen_job(std::string_view chip) {
  constexpr std::string_view prefix = "tool:";
  if (chip.substr(0, prefix.size()) != prefix) return std::nullopt;
  return assistant_tools::from_name(chip.substr(prefix.size()));
}

struct ChipAnswer {
  assistant_chat::Chats& chats;
  sqlite3* db;
  const assistant_store::Conversation& conversation;
  const assistant_resolver::Draft& draft;
  const std::string& chip;
  const std::string& label;
  const reminders::Ctx& ctx;
  const std::string& now;
  std::int64_t offset, day, minute;
  std::string engine;
  std::optional<assistant_chat::Replaced> replaced;
  std::int64_t answer_id = 0;

  // The person's answer is stored first and the card closed after, so that a failed store leaves the card open
  // for the chip to be pressed again.
  void record_answer() {
    replaced = chats.stop_active(assistant_chat::kReplacedSentence, std::nullopt);
    answer_id = store_user(db, conversation, label, "typed", "answer", assistant_tools::from_name(draft.tool), now);
    if (const auto card = close_question(db, draft, "answered", label, now)) chats.emit_message(chats.shown(*card));
  }

  std::int64_t placeholder(std::int64_t reply_to) const {
    return open_reply(db, conversation.id, reply_to, engine, now);
  }

  void finish(std::int64_t reply_id, std::string_view kind, std::string_view text,
              const std::optional<vx::json>& payload = std::nullopt) const {
    assistant_store::finish_tool_reply(db, reply_id, kind, text, payload, now);
  }

  std::string settled(std::int64_t reply_id, assistant_resolver::Draft next) const {
    return settle_or_notice(chats, db, conversation.id, reply_id, std::move(next), ctx, now);
  }

  assistant_chat::SendReply reply(std::int64_t reply_id, std::optional<std::string> chat_id = std::nullopt) {
    return reply_of(chats, db, conversation.id, answer_id, reply_id, std::move(chat_id), std::move(replaced));
  }

  // A chip of the draft dialogue's question.
  assistant_chat::SendReply continue_draft() {
    const std::int64_t reply_id = placeholder(answer_id);
    data_lock::Connection tasks_db = chats.backend().open_tasks();
    assistant_resolver::Draft next = draft;
    const assistant_resolver::Answer read = assistant_resolver::answer(tasks_db.get(), next, {chip, std::string()}, ctx);
    if (read.kind == assistant_resolver::Answer::Kind::Failed && read.sentence != assistant_resolver::kLeftIt)
      throw vx::Failure(read.sentence);
    if (read.kind != assistant_resolver::Answer::Kind::Taken) {
      assistant_store::set_pending(db, conversation.id, std::nullopt);
      const bool left = read.kind == assistant_resolver::Answer::Kind::Failed;
      finish(reply_id, "notice", left ? assistant_resolver::kLeftIt : assistant_resolver::kCouldNotRead);
      return reply(reply_id);
    }
    record({0, draft.tool, "chip, " + settled(reply_id, std::move(next)), 0, 0});
    return reply(reply_id);
  }

  // A chip of the card that asks which job the first message meant.
  assistant_chat::SendReply choose_job(std::optional<Tool> job) {
    assistant_store::set_pending(db, conversation.id, std::nullopt);
    const assistant_store::Message first = assistant_store::get_message(db, draft.user_message_id);
    if (!job) {
      const std::int64_t reply_id = placeholder(first.id);
      const assistant_store::Message stored = chats.shown(assistant_store::get_message(db, answer_id));
      chats.emit_message(stored);
      const assistant_chat::MaterialStart started = chats.answer_as_chat(first.id, reply_id, false, offset);
      assistant_chat::SendReply out;
      out.conversation = assistant_store::get_conversation(db, conversation.id);
      out.user_message = stored;
      out.reply = chats.shown(assistant_store::get_message(db, reply_id));
      out.chat_id = started.chat_id;
      out.start = started.start;
      out.replaced = std::move(replaced);
      return out;
    }
    const std::int64_t reply_id = placeholder(answer_id);
    const std::string job_name(assistant_tools::name(*job));
    const bool has_form = assistant_tools::form_schema(*job).has_value();
    const bool library = *job == Tool::recent_dictations || *job == Tool::find_prompt || *job == Tool::list_snippets;
    const bool reads = assistant_tools::reads_at_once(*job);
    if (library && !has_form) {
      const assistant_library::Answered answered = assistant_library::run_read(
          chats, db, conversation.id, answer_id, reply_id, *job, first.text, std::string(), ctx, now,
          /*start_anyway=*/false);
      record({0, job_name, answered.outcome, 0, 0});
      return reply(answered.reply_id, answered.chat_id);
    }
    if (reads && !has_form) {
      std::string outcome = "result";
      try {
        data_lock::Connection tasks_db = chats.backend().open_tasks();
        const assistant_tools::ReadAnswer answer = assistant_tools::run_read(tasks_db.get(), *job, {}, ctx);
        finish(reply_id, "result", answer.text, answer.payload);
      } catch (const vx::Failure& failure) {
        finish(reply_id, "notice", failure.what());
        outcome = "notice";
      }
      record({0, job_name, outcome, 0, 0});
      return reply(reply_id);
    }
    if (*job == Tool::plan_day) {
      assistant_resolver::Draft plan;
      plan.tool = "plan_day";
      plan.user_message_id = first.id;
      plan.created_at = now;
      record({0, job_name, settled(reply_id, std::move(plan)), 0, 0});
      return reply(reply_id);
    }
    return fill_form(*job, first, reply_id);
  }

  // The chosen job's form is filled by the model on a thread of its own; the reply streams its steps.
  assistant_chat::SendReply fill_form(Tool job, const assistant_store::Message& first, std::int64_t reply_id) {
    assistant_store::set_payload(db, reply_id, vx::json{{"step", "reading"}}, false, now);
    const std::string chat_id = tool_chat_id(reply_id);
    auto guard = chats.tool_turn(chat_id, conversation.id, reply_id);
    assistant_chat::SendReply out = reply(reply_id, chat_id);
    run_turn_thread(chats.shared_from_this(), std::move(guard),
                    {conversation.id, first.id, reply_id, first.text, job, day, minute, offset, chat_id});
    return out;
  }
};

}  // namespace

assistant_resolver::Draft draft_waiting_on(sqlite3* db, std::int64_t question_id,
                                           const assistant_store::Conversation& conversation, const std::string& now) {
  const assistant_store::Message card = assistant_store::get_message(db, question_id);
  const auto draft = load_pending(db, conversation, now);
  if (!draft || draft->question_id != card.id || !is_open(card))
    throw vx::Failure(was_answered(card) ? "This question was already answered."
                                         : "This question was left. Ask me again.");
  return *draft;
}

assistant_chat::SendReply answer_question(assistant_chat::Chats& chats, std::int64_t message_id,
                                          const std::optional<std::string>& chip,
                                          const std::optional<std::string>& text,
                                          const std::optional<std::string>& source,
                                          std::optional<std::int64_t> offset_given,
                                          const std::optional<std::string>& locale) {
  const assistant_chat::AppBackend& backend = chats.backend();
  data_lock::Connection store = backend.open_store();
  sqlite3* db = store.get();
  // The card and the draft are read again under the conversation's hold: of answers sent at once, one finds
  // the card open and the others find it answered.
  std::unique_lock<std::mutex> one_at_a_time =
      chats.hold_conversation(assistant_store::get_message(db, message_id).conversation_id);
  const assistant_store::Message card = assistant_store::get_message(db, message_id);
  const assistant_store::Conversation conversation = assistant_store::get_conversation(db, card.conversation_id);
  const std::string now = retention::now_utc();
  const std::optional<assistant_resolver::Draft> draft = draft_waiting_on(db, card.id, conversation, now);

  if (text && !utf8::trim_white_space(*text).empty()) {
    // The message meets the draft under the hold of its own send, which takes it only while this card still
    // waits: of answers typed at once one is taken, and none answers the draft's next question.
    one_at_a_time.unlock();
    assistant_chat::SendArgs args;
    args.answers_question = card.id;
    args.conversation_id = conversation.id;
    args.text = *text;
    args.source = source.value_or("typed");
    args.tz_offset_minutes = offset_given;
    args.locale = locale;
    return chats.send(args);
  }

  const std::string pressed = chip ? std::string(utf8::trim_white_space(*chip)) : std::string();
  if (pressed.empty()) throw vx::Failure("Choose one of the answers, or type it.");
  const bool pushback = draft->field == "pushback", intent = draft->field == "intent";
  if (*chip == "pick" || (*chip == "why" && pushback)) throw vx::Failure("Type your answer in the box.");
  const auto label = label_of(card, *chip);
  if (!label) throw vx::Failure(kNotAChoice);
  const std::optional<Tool> job = intent ? chosen_job(*chip) : std::nullopt;
  if (intent && *chip != "chat" && !job) throw vx::Failure(kNotAChoice);

  const std::int64_t offset = offset_given && *offset_given >= -kOffsetMost && *offset_given <= kOffsetMost
                                  ? *offset_given
                                  : backend.local_offset();
  const std::int64_t local = assistant_store::stamp_secs(now).value_or(0) + offset * 60;
  const reminders::Ctx ctx = tool_ctx(backend, now, offset);
  if (pushback)
    return answer_pushback(chats, db, conversation, *draft, {*chip, std::string()}, *label, "typed", ctx, now);

  ChipAnswer answer{chats, db, conversation, *draft, *chip, *label, ctx, now, offset,
                    vx::floor_div(local, 86400), vx::floor_mod(local, 86400) / 60, engine_label(backend)};
  answer.record_answer();
  if (intent) return answer.choose_job(job);
  return answer.continue_draft();
}

}  // namespace assistant_router
