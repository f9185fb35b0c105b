// The step that ends every turn of the draft dialogue, and the push-back around moving a task: `settle` asks the
// draft's next question, answers a task's history, or builds the proposal card (with the coach's closing line
// after a push-back); `answer_pushback` keeps the task today or lets the move go on.
#include <algorithm>

#include "assistant/answers/assistant_library.hpp"
#include "assistant/drafts/assistant_proposals.hpp"
#include "assistant/router/assistant_pushback.hpp"
#include "assistant/router/assistant_router.hpp"
#include "common/failure.hpp"
#include "common/utf8.hpp"
#include "settings/settings.hpp"

namespace assistant_router {
namespace {

using assistant_resolver::Draft;
using assistant_resolver::Next;

constexpr const char* kTaskGone = "I could not find that task any more.";
constexpr const char* kStaysToday = "Okay. It stays on today.";

// Typed answers that keep the task on today. The whole normalised text has to equal an entry, so
// "yes but tomorrow" is not a yes, and new entries must be spelled the way `normalise` leaves
// them.
const Phrases kKeepAnswers = {
    "yes",          "yeah",         "yep",           "yup",           "okay i will do it now",
    "ok i will do it now", "i will do it now", "i'll do it now", "okay i'll do it now", "ok i'll do it now",
    "i will do it today", "i'll do it today", "okay i will do it today", "okay i'll do it today", "do it today",
    "doing it now", "starting now", "i'll start now", "i will start now", "let me start",
    "ok let me start", "okay let me start", "will do", "on it", "i'm on it",
    "okay fine i will do it", "ok fine i will do it", "fine i will do it", "okay i will do it", "ok i will do it"};

bool keeps(std::string_view typed) {
  const std::string t = normalise(typed);
  return std::find(kKeepAnswers.begin(), kKeepAnswers.end(), t) != kKeepAnswers.end();
}

bool is_move(const Draft& draft) { return utf8::trim_white_space(draft.tool) == "move_task"; }

// A draft without a target and a failed lookup both give nullopt, so the push-back steps simply
// fall away when the task cannot be read.
std::optional<tasks::Task> target_of(sqlite3* tasks_db, const Draft& draft) {
  if (!draft.target_id) return std::nullopt;
  try {
    return tasks::get_task(tasks_db, *draft.target_id);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void finish(sqlite3* db, std::int64_t reply_id, std::string_view kind, std::string_view text,
            const std::optional<vx::json>& payload, const std::string& now) {
  assistant_store::finish_tool_reply(db, reply_id, kind, text, payload, now);
}

// Stores the draft and turns the open reply into its question. `question_id` ties the two
// together: `close_question` later finds the card to close through it.
std::string ask(sqlite3* db, std::int64_t conversation_id, std::int64_t reply_id, Draft& draft,
                const assistant_resolver::Ask& question, const std::string& now) {
  draft.field = question.field;
  draft.question_id = reply_id;
  // Set only once, so a draft's lifetime counts from its first question; later questions do not
  // extend it.
  if (draft.created_at.empty()) draft.created_at = now;
  // The draft is written before the question is finished, so that a finished question always has its draft.
  assistant_store::set_pending(db, conversation_id, vx::json(assistant_resolver::to_json(draft)));
  finish(db, reply_id, "question", question.text, vx::json(question.payload(draft.tool)), now);
  return "question " + question.field;
}

// Answers a history question directly, with no card to confirm. A `vx::Failure` becomes the
// notice's text, while other exceptions travel on to the caller.
std::string tell_history(sqlite3* db, sqlite3* tasks_db, std::int64_t reply_id, const Draft& draft,
                         const reminders::Ctx& ctx, const std::string& now) {
  if (!draft.target_id) {
    finish(db, reply_id, "notice", kTaskGone, std::nullopt, now);
    return "notice";
  }
  try {
    const assistant_tools::ReadAnswer answer = assistant_tools::task_info(tasks_db, *draft.target_id, ctx);
    finish(db, reply_id, "result", answer.text, answer.payload, now);
    return "result";
  } catch (const vx::Failure& failure) {
    finish(db, reply_id, "notice", failure.what(), std::nullopt, now);
    return "notice";
  }
}

// Builds the card that the person must confirm. When the build fails, its message becomes a notice
// in the same reply, so the reply is finished either way.
std::string propose(sqlite3* db, sqlite3* tasks_db, std::int64_t conversation_id, std::int64_t reply_id,
                    const Draft& draft, const reminders::Ctx& ctx, const std::string& now) {
  std::string words;
  try {
    // The person's original words only accompany the draft; if they cannot be read, the card is
    // built with an empty text.
    words = assistant_store::get_message(db, draft.user_message_id).text;
  } catch (const std::exception&) {
  }
  assistant_proposals::Card card;
  try {
    card = assistant_proposals::build_kept(tasks_db, draft, ctx, now, words, std::nullopt);
  } catch (const vx::Failure& failure) {
    finish(db, reply_id, "notice", failure.what(), std::nullopt, now);
    return "notice";
  }
  if (const auto line = closing_line(db, tasks_db, conversation_id, draft, ctx, now)) {
    const auto button = card.payload.find("button");
    // The sentence must name the button the card really shows, so the label comes from the
    // payload, and "Move" stands in when there is no text there. A label "Move" ends the message
    // with "Nothing changes until you press Move."
    const std::string pressed = button != card.payload.end() && button->is_string() ? button->get<std::string>() : "Move";
    card.text = *line + " Nothing changes until you press " + pressed + ".";
  }
  finish(db, reply_id, "proposal", card.text, vx::json(card.payload), now);
  return "proposal";
}

}  // namespace

// Marks the push-back as over once a move is ready or its next question is about the new day. Only
// the draft's ladder changes, not the step. `settle` calls this before acting on the step, so a
// question stores the draft with the mark already set.
void push_back(const Next& step, sqlite3* tasks_db, Draft& draft) {
  if (!is_move(draft) || draft.ladder.ended || !target_of(tasks_db, draft)) return;
  const bool asks_new_day =
      step.kind == Next::Kind::Question && (step.ask.field == "half" || step.ask.field == "moveTo");
  if (step.kind == Next::Kind::Ready || asks_new_day) draft.ladder.ended = true;
}

// Gives the coach's line for a move that met a push-back: the ladder must have been shown at least
// once or have relented. If the task or the conversation cannot be read there is no line, and the
// card keeps its own text.
std::optional<std::string> closing_line(sqlite3* db, sqlite3* tasks_db, std::int64_t conversation_id,
                                        const Draft& draft, const reminders::Ctx& ctx, const std::string& now) {
  if (!is_move(draft) || (draft.ladder.shown == 0 && !draft.ladder.relented)) return std::nullopt;
  const auto task = target_of(tasks_db, draft);
  if (!task) return std::nullopt;
  std::string voice;
  try {
    voice = assistant_store::get_conversation(db, conversation_id).person;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const std::string when = assistant_pushback::when_words(*task, draft, ctx);
  // Wrapping arithmetic on purpose: the seed only has to be the same for the same turn.
  const std::uint64_t seconds = static_cast<std::uint64_t>(assistant_store::stamp_secs(now).value_or(0));
  // The count of asks, the second and the message all enter the seed. The message's factor is odd,
  // so two messages in the same second with the same count still get different seeds.
  const std::uint64_t seed = std::uint64_t(draft.ladder.asked) ^ (seconds * 2654435761ULL) ^
                             (static_cast<std::uint64_t>(draft.user_message_id) * 40503ULL);
  return assistant_pushback::closing_line(tasks_db, ctx, voice, *task, when, seed);
}

// Ends a turn in one of four ways: a question, a notice, a history answer or a proposal card. The
// returned label says which. It throws when tasks are switched off, before anything is written;
// `settle_or_notice` turns that into a reply.
std::string settle(assistant_chat::Chats& chats, sqlite3* db, std::int64_t conversation_id, std::int64_t reply_id,
                   Draft draft, const reminders::Ctx& ctx, const std::string& now) {
  if (!settings::load_settings().tasks_enabled) throw vx::Failure("Tasks are switched off.");
  data_lock::Connection tasks_db = chats.backend().open_tasks();
  // The check has to run before `next_step`, which decides from the draft and so must see the stop
  // sentence.
  if (utf8::trim_white_space(draft.tool) == "create_snippet")
    if (auto problem = assistant_library::snippet_problem(chats.backend(), draft)) draft.stop = std::move(problem);
  std::vector<assistant_store::Message> cards;
  try {
    cards = assistant_store::recent_proposals(db, conversation_id, 5);
  } catch (const std::exception&) {
  }
  const Next step = assistant_resolver::next_step(tasks_db.get(), draft, ctx, assistant_resolver::last_card_task(cards));
  push_back(step, tasks_db.get(), draft);
  switch (step.kind) {
    case Next::Kind::Question:
      return ask(db, conversation_id, reply_id, draft, step.ask, now);
    case Next::Kind::Sentence:
      // A closing sentence ends the draft. It is cleared first, so that a finished notice does not
      // leave a draft that would catch the next message.
      assistant_store::set_pending(db, conversation_id, std::nullopt);
      finish(db, reply_id, "notice", step.sentence, std::nullopt, now);
      return "notice";
    case Next::Kind::Ready:
      break;
  }
  // Nothing more needs asking, so the draft stops waiting before the answer or card is built, even
  // if building it then fails.
  assistant_store::set_pending(db, conversation_id, std::nullopt);
  if (utf8::trim_white_space(draft.tool) == "task_info")
    return tell_history(db, tasks_db.get(), reply_id, draft, ctx, now);
  return propose(db, tasks_db.get(), conversation_id, reply_id, draft, ctx, now);
}

// For callers that have already opened a reply: a `vx::Failure` from `settle` is written into it
// as a notice, so the reply does not stay open. Other exceptions pass through.
std::string settle_or_notice(assistant_chat::Chats& chats, sqlite3* db, std::int64_t conversation_id,
                             std::int64_t reply_id, Draft draft, const reminders::Ctx& ctx, const std::string& now) {
  try {
    return settle(chats, db, conversation_id, reply_id, std::move(draft), ctx, now);
  } catch (const vx::Failure& failure) {
    finish(db, reply_id, "notice", failure.what(), std::nullopt, now);
    return "notice";
  }
}

// Handles the answer to a push-back. Both rows are stored first, then the old question is closed,
// and last the reply is finished, either as staying on today or through another round of `settle`.
assistant_chat::SendReply answer_pushback(assistant_chat::Chats& chats, sqlite3* db,
                                          const assistant_store::Conversation& conversation, Draft draft,
                                          const assistant_resolver::Reply& answer, const std::string& text,
                                          const std::string& source, const reminders::Ctx& ctx,
                                          const std::string& now) {
  const std::string engine = engine_label(chats.backend());
  auto replaced = chats.stop_active(assistant_chat::kReplacedSentence, std::nullopt);
  const auto tool = assistant_tools::from_name(draft.tool);
  std::int64_t user_id = 0, reply_id = 0;
  // An empty chip means the person typed. Typed words must match the keep list, and a chip must be
  // "today"; any other answer lets the move go on.
  const bool typed = answer.chip.empty();
  const bool keeps_today = typed ? keeps(answer.text) : answer.chip == "today";
  {
    // The lock spans both rows, so no other holder of it can store a message between the answer
    // and its reply. A kept task also loses its draft here, before the reply is opened.
    std::lock_guard pairing(chats.pair_rows());
    user_id = store_user(db, conversation, text, source, "answer", tool, now);
    if (keeps_today) assistant_store::set_pending(db, conversation.id, std::nullopt);
    reply_id = open_reply(db, conversation.id, user_id, engine, now);
  }
  // Closed only once the answer is stored, so that a failed store leaves the question open.
  if (const auto card = close_question(db, draft, "answered", text, now)) chats.emit_message(chats.shown(*card));
  // Copied because the draft is moved away below, while the record at the end still needs its
  // tool.
  const std::string job = draft.tool;
  std::string label;
  if (keeps_today) {
    finish(db, reply_id, "notice", kStaysToday, std::nullopt, now);
    label = "push-back, kept for today";
  } else {
    // Only typed words are kept for the ladder; a chip leaves them empty.
    draft.ladder.said = typed ? answer.text : std::string();
    // The answered question's field is cleared; `ask` sets a new one if a detail is still wanted.
    draft.field.reset();
    label = "push-back answer, " + settle_or_notice(chats, db, conversation.id, reply_id, std::move(draft), ctx, now);
  }
  record({0, job, label, 0, 0});
  return reply_of(chats, db, conversation.id, user_id, reply_id, std::nullopt, std::move(replaced));
}

}  // namespace assistant_router
