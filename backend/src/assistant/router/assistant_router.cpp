// The chat-mode turn for one message, in a fixed order: attached files, the tasks switch, the turn's context and
// names, the phrase rules, a waiting draft (which the message answers, cancels or leaves for something new), then
// the routing of what the rules found. Read jobs and drafts the rules' own form starts are answered here, within
// the command; what needs the model starts a model turn on a thread of its own; the rest is declined and plain
// chat answers.
#include "assistant/router/assistant_router.hpp"

#include <algorithm>
#include <chrono>

#include "assistant/answers/assistant_history.hpp"
#include "assistant/answers/assistant_library.hpp"
#include "assistant/documents/assistant_filework.hpp"
#include "assistant/router/assistant_pushback.hpp"
#include "common/civil_days.hpp"
#include "common/failure.hpp"
#include "common/threads.hpp"
#include "library/retention.hpp"
#include "settings/settings.hpp"

namespace assistant_router {
namespace {

using assistant_tools::Tool;
using Clock = std::chrono::steady_clock;

// In minutes, the unit of all offsets here: 960 is 16 hours either way.
constexpr std::int64_t kOffsetMost = 960;

// An offset out of range is replaced, not clamped: 960 is taken as given, while 961 or no value at
// all gives the backend's local offset.
std::int64_t offset_of(const assistant_chat::AppBackend& backend, std::optional<std::int64_t> given) {
  return given && *given >= -kOffsetMost && *given <= kOffsetMost ? *given : backend.local_offset();
}

// Rounds down, so 1,999,999 ns count as 1 ms. A negative span becomes 0 first, since the cast to
// unsigned would make it enormous.
unsigned __int128 ms_since(Clock::time_point start) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
  return static_cast<unsigned __int128>(ns < 0 ? 0 : ns) / 1'000'000;
}

bool is_library_job(Tool tool) {
  return tool == Tool::recent_dictations || tool == Tool::find_prompt || tool == Tool::list_snippets;
}

// These jobs go through settle_new, where the dialogue may need more questions; the other jobs
// that run_directly handles are plain reads.
bool starts_draft(Tool tool) {
  return tool == Tool::task_info || tool == Tool::move_task || tool == Tool::pause_followups ||
         tool == Tool::create_snippet || tool == Tool::plan_day;
}

// The whole message has to be a listed phrase; a greeting followed by a request does not count.
bool is_small_talk(std::string_view text) {
  const std::string t = normalise(text);
  return std::find(kSmallTalk.begin(), kSmallTalk.end(), t) != kSmallTalk.end();
}

// How a message weighs against the detail a waiting draft asked for.
enum class Weigh { Drop, AnswerElseAskAgain, AnswerElseNew };

// Decides by the field the draft waits for. A title or target is free text, so a message that the
// rules placed as a job, as writing or as small talk is taken as a change of subject. A snippet's
// text or trigger may be nearly anything, so there just a job drops the draft. For other fields
// the answer is tried first, and the rules' finding matters when it cannot be read. A draft
// without a field falls under this last case.
Weigh weigh(const assistant_resolver::Draft& draft, const Pre& pre, std::string_view text) {
  const std::string field = draft.field.value_or("");
  const bool job = pre.kind == Pre::Kind::Job, writing = pre.kind == Pre::Kind::Writing;
  const bool small_talk = pre.kind == Pre::Kind::NoJob && is_small_talk(text);
  if (field == "title" || field == "target")
    return job || writing || small_talk ? Weigh::Drop : Weigh::AnswerElseAskAgain;
  if (field == "snippetText" || field == "snippetTrigger") return job ? Weigh::Drop : Weigh::AnswerElseAskAgain;
  if (field == "pushback" || job || writing || small_talk) return Weigh::AnswerElseNew;
  return Weigh::AnswerElseAskAgain;
}

// One message's handling, with everything its steps share. It holds references and a bare database
// pointer, so the send, the context and the tasks connection must outlive it; on_send keeps all of
// them on its stack for the whole call.
struct Turn {
  const assistant_chat::ModeSend& send;
  const reminders::Ctx& ctx;
  sqlite3* tasks_db;
  std::string engine;

  // The person's message and its reply row, "streaming" until it is finished.
  std::pair<std::int64_t, std::int64_t> store_pair(std::string_view route, std::optional<Tool> tool) const {
    // The lock spans both inserts, so no other holder of it can store a row between the message
    // and its reply.
    std::lock_guard pairing(send.chats.pair_rows());
    const std::int64_t user_id = store_user(send.db, send.conversation, send.text, send.source, route, tool, send.now);
    return {user_id, open_reply(send.db, send.conversation.id, user_id, engine, send.now)};
  }

  // For replies without a running chat, hence no chat id.
  assistant_chat::SendReply reply(std::int64_t user_id, std::int64_t reply_id,
                                  std::optional<assistant_chat::Replaced> replaced) const {
    return reply_of(send.chats, send.db, send.conversation.id, user_id, reply_id, std::nullopt, std::move(replaced));
  }

  // A draft the rules' own form starts; the dialogue asks its first question or finishes it at once.
  std::string settle_new(Tool tool, const assistant_tools::Form& form, std::int64_t user_id,
                         std::int64_t reply_id) const {
    assistant_resolver::Draft draft;
    // A day plan starts from an empty draft with just its tool name; the other tools have theirs
    // filled from the form and the message.
    if (tool == Tool::plan_day)
      draft.tool = "plan_day";
    else
      draft = assistant_resolver::start_draft(tasks_db, static_cast<std::uint8_t>(tool), form, send.text, ctx);
    // Set before settle, which may store the draft as the conversation's pending state.
    draft.user_message_id = user_id;
    draft.created_at = send.now;
    return settle(send.chats, send.db, send.conversation.id, reply_id, std::move(draft), ctx, send.now);
  }

  // The running answer is stopped before the new pair is stored, and the job runs last, so that
  // success and failure alike have a reply row to finish.
  assistant_chat::SendReply run_directly(Tool tool, const assistant_tools::Form& form) const {
    const auto start = Clock::now();
    auto replaced = send.chats.stop_active(assistant_chat::kReplacedSentence, std::nullopt);
    const auto [user_id, reply_id] = store_pair("tool", tool);
    std::string outcome;
    try {
      if (starts_draft(tool)) {
        outcome = settle_new(tool, form, user_id, reply_id);
      } else {
        const assistant_tools::ReadAnswer answer = assistant_tools::run_read(tasks_db, tool, form, ctx);
        assistant_store::finish_tool_reply(send.db, reply_id, "result", answer.text, answer.payload, send.now);
        outcome = "result";
      }
    } catch (const vx::Failure& failure) {
      // The reply row exists already: it ends as a notice rather than staying "streaming".
      assistant_store::finish_tool_reply(send.db, reply_id, "notice", failure.what(), std::nullopt, send.now);
      outcome = "notice";
    }
    // The two zeros are the router and form calls: this path makes no model calls of its own.
    record({ms_since(start), std::string(assistant_tools::name(tool)), outcome, 0, 0});
    return reply(user_id, reply_id, std::move(replaced));
  }

  // Unlike run_directly, the job may hand its reply on to a chat turn. The chat id and the reply
  // id to announce are therefore taken from what it returns.
  assistant_chat::SendReply run_library(Tool tool, const assistant_tools::Form& form) const {
    const auto start = Clock::now();
    auto replaced = send.chats.stop_active(assistant_chat::kReplacedSentence, std::nullopt);
    const auto [user_id, reply_id] = store_pair("tool", tool);
    const assistant_library::Answered answered = assistant_library::run_read(
        send.chats, send.db, send.conversation.id, user_id, reply_id, tool, send.text, form.words, ctx, send.now,
        send.args.start_anyway);
    record({ms_since(start), std::string(assistant_tools::name(tool)), answered.outcome, 0, 0});
    // A chat id means that such a turn has started; the flag then keeps reply_of from sending the
    // reply's state a second time.
    const bool turn_sent_reply = answered.chat_id.has_value();
    return reply_of(send.chats, send.db, send.conversation.id, user_id, answered.reply_id, answered.chat_id,
                    std::move(replaced), turn_sent_reply);
  }

  // Without a tool the model first has to work out which job is meant; with one, that choice is
  // already made.
  assistant_chat::SendReply model_turn(std::optional<Tool> tool) const {
    return start_model_turn(send.chats, send.db, send.conversation, send.text, send.source, tool, send.day,
                            send.minute, send.now, ctx.offset_min, engine, send.args.start_anyway);
  }

  // The person leaves the waiting change: with a cancel word, the card is "cancelled"; by answering that they
  // leave it, the card is "answered" with their words.
  assistant_chat::SendReply leave(const assistant_resolver::Draft& draft, std::string_view status) const {
    auto replaced = send.chats.stop_active(assistant_chat::kReplacedSentence, std::nullopt);
    // The pending state goes first, so the conversation no longer waits on this draft when its
    // card is closed.
    assistant_store::set_pending(send.db, send.conversation.id, std::nullopt);
    // The person's words are kept on the card just for "answered"; a cancel word is not an answer
    // to the question.
    const auto card = close_question(send.db, draft, status,
                                     status == "answered" ? std::optional(send.text) : std::nullopt, send.now);
    std::int64_t user_id = 0, reply_id = 0;
    {
      // The scope ends the hold on the lock before anything is sent to the windows.
      std::lock_guard pairing(send.chats.pair_rows());
      user_id = store_user(send.db, send.conversation, send.text, send.source, "answer",
                           assistant_tools::from_name(draft.tool), send.now);
      // Stored finished in one step, as there is nothing left to compute: this reply does not pass
      // through "streaming".
      reply_id = store_final(send.db, send.conversation.id, user_id, "notice", assistant_resolver::kLeftIt,
                             std::nullopt, engine, send.now);
    }
    if (card) send.chats.emit_message(send.chats.shown(*card));
    return reply(user_id, reply_id, std::move(replaced));
  }

  // The message starts something new: the waiting change is dropped and its card closed.
  void drop(const assistant_resolver::Draft& draft) const {
    // Stores neither a message nor a reply. The caller goes on to route the same message, which
    // gets its rows there or in plain chat.
    assistant_store::set_pending(send.db, send.conversation.id, std::nullopt);
    if (const auto card = close_question(send.db, draft, "cancelled", std::nullopt, send.now))
      send.chats.emit_message(send.chats.shown(*card));
  }

  // Not understood and not given up: the earlier question again, after "I did not catch that.".
  void ask_again(assistant_resolver::Draft draft, const assistant_resolver::Draft& waiting,
                 std::int64_t reply_id) const {
    // Closes the earlier card so that one question stays open: the copy that the new reply
    // carries.
    close_question(send.db, waiting, "cancelled", std::nullopt, send.now);
    std::string text = "I did not catch that. ";
    std::optional<vx::json> payload;
    try {
      // A draft without a question card, or a card that cannot be read, still gets a reply, just
      // without the repeated question.
      if (waiting.question_id) {
        const assistant_store::Message earlier = assistant_store::get_message(send.db, *waiting.question_id);
        text += earlier.text;
        if (earlier.payload && earlier.payload->is_object()) {
          // The earlier card's payload is copied and its state put back to unanswered, so that its
          // chips or other content work again under the new reply.
          payload = *earlier.payload;
          (*payload)["status"] = "open";
          (*payload)["answer"] = nullptr;
          (*payload)["answeredAt"] = nullptr;
        }
      }
    } catch (const std::exception&) {
    }
    // Must come before to_json: the stored draft has to point at the new card, or the next answer
    // would be matched with the one just closed.
    draft.question_id = reply_id;
    assistant_store::set_pending(send.db, send.conversation.id, vx::json(assistant_resolver::to_json(draft)));
    assistant_store::finish_tool_reply(send.db, reply_id, "question", text, payload, send.now);
  }

  // The message read against the waiting draft's question; none when it turned out to start something new.
  std::optional<assistant_chat::SendReply> answer(const assistant_resolver::Draft& waiting, Weigh weighed) const {
    // The resolver works on a copy. The untouched `waiting` still names the card that was asked,
    // which the steps below close or repeat.
    assistant_resolver::Draft draft = waiting;
    const assistant_resolver::Answer read =
        assistant_resolver::answer(tasks_db, draft, {std::string(), send.text}, ctx);
    // Handled before this function stops a running chat or stores a row. The sentence itself tells
    // the cases apart: kLeftIt means the person left the change, and any other sentence goes to
    // the caller as a failure.
    if (read.kind == assistant_resolver::Answer::Kind::Failed) {
      if (read.sentence == assistant_resolver::kLeftIt) return leave(waiting, "answered");
      throw vx::Failure(read.sentence);
    }
    const bool understood = read.kind == assistant_resolver::Answer::Kind::Taken;
    // Nothing has been stored for the message yet, so it can still be routed as a new request
    // without leaving a second copy.
    if (!understood && weighed == Weigh::AnswerElseNew) {
      drop(waiting);
      return std::nullopt;
    }
    auto replaced = send.chats.stop_active(assistant_chat::kReplacedSentence, std::nullopt);
    // Closed here just when the answer was understood; ask_again and the branch that gives up
    // close the card themselves.
    const auto card =
        understood ? close_question(send.db, waiting, "answered", send.text, send.now) : std::nullopt;
    const auto [user_id, reply_id] = store_pair("answer", assistant_tools::from_name(waiting.tool));
    if (understood) {
      if (card) send.chats.emit_message(send.chats.shown(*card));
      // The changed copy goes on, since it holds the answer. A failure becomes a notice in the
      // reply, so the label is always there to record.
      const std::string label =
          settle_or_notice(send.chats, send.db, send.conversation.id, reply_id, draft, ctx, send.now);
      record({0, draft.tool, "answer, " + label, 0, 0});
    } else if (draft.tries > 1) {
      // Reached with `tries` at 2 or more; at 0 or 1 the question is put once more. The pending
      // state is cleared, so the next message starts afresh.
      assistant_store::set_pending(send.db, send.conversation.id, std::nullopt);
      close_question(send.db, waiting, "cancelled", std::nullopt, send.now);
      assistant_store::finish_tool_reply(send.db, reply_id, "notice", assistant_resolver::kCouldNotRead, std::nullopt,
                                         send.now);
      record({0, draft.tool, "gave up", 0, 0});
    } else {
      // The copy is stored as the new pending draft, while `waiting` supplies the old card and its
      // text.
      ask_again(std::move(draft), waiting, reply_id);
    }
    return reply(user_id, reply_id, std::move(replaced));
  }

  // A waiting draft's decisions; none when the message goes on as a new request.
  std::optional<assistant_chat::SendReply> with_waiting(const assistant_resolver::Draft& draft, const Pre& pre) const {
    const bool pushback = draft.field == "pushback";
    // In a push-back "later" answers the question, so it must not count as leaving the change even
    // where is_cancel accepts it. For any other question a cancel word ends the draft at once.
    if (is_cancel(send.text) && !(pushback && assistant_pushback::says_later(send.text))) return leave(draft, "cancelled");
    // A push-back takes unplaced messages directly. One that the rules read as a job or as writing
    // goes through weigh, which still tries it as an answer before treating it as new.
    if (pushback && (pre.kind == Pre::Kind::NoJob || pre.kind == Pre::Kind::AskModel))
      return answer_pushback(send.chats, send.db, send.conversation, draft, {std::string(), send.text}, send.text,
                             send.source, ctx, send.now);
    const Weigh weighed = weigh(draft, pre, send.text);
    if (weighed == Weigh::Drop) {
      drop(draft);
      return std::nullopt;
    }
    return answer(draft, weighed);
  }

  // None sends the message to plain chat, which is where writing and messages without a job end
  // up. A job that has its form can be run here; one without a form needs the model to fill it.
  std::optional<assistant_chat::SendReply> route(const Pre& pre) const {
    if (pre.kind == Pre::Kind::AskModel) return model_turn(std::nullopt);
    if (pre.kind != Pre::Kind::Job) return std::nullopt;
    if (!pre.form) return model_turn(pre.tool);
    // The form is read through the optional here and below, which the check above makes valid.
    if (assistant_tools::reads_at_once(pre.tool) || starts_draft(pre.tool)) return run_directly(pre.tool, *pre.form);
    if (is_library_job(pre.tool)) return run_library(pre.tool, *pre.form);
    return model_turn(pre.tool);
  }
};

}  // namespace

std::optional<assistant_chat::SendReply> on_send(const assistant_chat::ModeSend& send) {
  // Comes before the settings are read, so messages with files are handled even when tasks are
  // switched off.
  if (!send.args.file_ids.empty()) return assistant_filework::on_send(send);
  const assistant_chat::AppBackend& backend = send.chats.backend();
  const std::int64_t offset = offset_of(backend, send.args.tz_offset_minutes);
  const settings::AppSettings s = settings::load_settings();
  if (!s.tasks_enabled) return std::nullopt;
  data_lock::Connection tasks_db;
  // A tasks database that cannot be opened does not fail the send; plain chat answers instead.
  try {
    tasks_db = backend.open_tasks();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const reminders::Ctx ctx = tool_ctx(backend, send.now, offset);
  Names names = names_of(tasks_db.get(), ctx);
  // Must be set before pre_route, which is given the names.
  names.read_history = s.assistant_read_history;
  Pre pre = refine_task_info(tasks_db.get(), send.text, pre_route(send.text, names, ctx));
  // Each step refines the result of the one before: the rules place the message, then a history
  // question gets its task, then a "not now" may become a move.
  pre = refine_postpone(send.db, send.conversation, tasks_db.get(), send.text, ctx, send.now, std::move(pre));
  const Turn turn{send, ctx, tasks_db.get(), engine_label(backend)};
  // The rules run before this, because with_waiting needs their finding to tell an answer from a
  // new request. When it returns none, the same finding is routed below.
  if (const auto draft = load_pending(send.db, send.conversation, send.now))
    if (auto answered = turn.with_waiting(*draft, pre)) return answered;
  return turn.route(pre);
}

void run_turn_thread(std::shared_ptr<assistant_chat::Chats> chats, std::unique_ptr<assistant_chat::ToolTurn> guard,
                     ModelTurn turn) {
  // The closure captures by copy, which a unique_ptr does not allow. Shared ownership also keeps
  // the guard, and with it the turn's registration, alive until the closure itself is destroyed.
  auto shared_guard = std::shared_ptr<assistant_chat::ToolTurn>(std::move(guard));
  auto body = [chats, shared_guard, turn] {
    const auto start = Clock::now();
    TurnStats stats;
    if (turn.tool) stats.tool = std::string(assistant_tools::name(*turn.tool));
    std::optional<std::string> error;
    // No exception may leave the thread's body, so the failure is reduced to its sentence here and
    // written to the reply further down.
    try {
      stats.outcome = run_model_turn(*chats, turn, stats);
    } catch (const std::exception& failure) {
      error = failure.what();
    }
    // Taken before the failure is written, so the figure covers the turn and not the clean-up.
    stats.ms = ms_since(start);
    if (error) {
      // Called outside the try below: it also clears the stop set, which has to happen even if the
      // database cannot be opened.
      const FailedTurn end = failed_turn(*chats, turn.chat_id, *error);
      try {
        // The thread opens its own connection, since the one that served the command may be closed
        // by now.
        data_lock::Connection db = chats->backend().open_store();
        write_failed(db.get(), turn.reply_id, end, retention::now_utc());
        emit_row(*chats, db.get(), turn.reply_id);
      } catch (const std::exception&) {
      }
      // Anything but the person's own stop counts as "failed" in the statistics, a replaced turn
      // included.
      stats.outcome = end.by_person ? "stopped" : "failed";
    }
    // The list of conversations was told of the reply when it was still empty; it now learns how the turn ended.
    try {
      data_lock::Connection db = chats->backend().open_store();
      chats->emit_conversation(db.get(), turn.conversation_id);
    } catch (const std::exception&) {
    }
    record(stats);
  };
  vx::spawn_background("assistant-tool-turn", std::move(body));
}

void spawn_tool_turn(assistant_chat::Chats& chats, std::int64_t conversation_id, std::int64_t user_id,
                     std::int64_t reply_id, const std::string& text, std::optional<Tool> tool, std::int64_t offset) {
  const std::string now = retention::now_utc();
  // Local seconds, from which the day and minute below follow. With 90,000 s and an offset of 60
  // the sum is 93,600: day 1, remainder 7,200 s, minute 120. A stamp that cannot be read counts as
  // 0.
  const std::int64_t local = assistant_store::stamp_secs(now).value_or(0) + offset * 60;
  const std::string chat_id = tool_chat_id(reply_id);
  // Registered before the row is announced, so a stop that follows the announcement finds the
  // turn.
  auto guard = chats.tool_turn(chat_id, conversation_id, reply_id);
  // The announcement is optional; the turn starts even if it fails.
  try {
    data_lock::Connection db = chats.backend().open_store();
    emit_row(chats, db.get(), reply_id);
  } catch (const std::exception&) {
  }
  // shared_from_this needs the service to be owned by a shared_ptr; the thread's share keeps it
  // alive after the caller returns. `start_anyway` is left out and so stays false.
  run_turn_thread(chats.shared_from_this(), std::move(guard),
                  {conversation_id, user_id, reply_id, text, tool, vx::floor_div(local, 86400),
                   vx::floor_mod(local, 86400) / 60, offset, chat_id});
}

// Returns none for messages that carry no "file" or "tool" route, which leaves the retry to the
// caller. Otherwise it reuses the existing reply row rather than adding a new one.
std::optional<assistant_chat::TurnReply> on_retry(const assistant_chat::ModeRetry& retry) {
  const auto& payload = retry.user_message.payload;
  const auto route = payload && payload->is_object() ? payload->find("route") : vx::json::const_iterator{};
  // The order matters: `route` is a bare default iterator unless the payload is an object, and the
  // first two tests keep it from being compared or read then.
  if (!payload || !payload->is_object() || route == payload->end() || !route->is_string()) return std::nullopt;
  const std::string route_name = route->get<std::string>();
  if (route_name != "file" && route_name != "tool") return std::nullopt;
  if (!retry.reply_id) throw vx::Failure("This message cannot be answered again.");
  if (route_name == "file")
    return assistant_filework::retry(retry.chats, retry.db, retry.user_message, *retry.reply_id, retry.start_anyway,
                                     retry.offset_minutes);

  std::optional<Tool> tool;
  // Without a stored tool name the tool stays empty, and the turn starts again from understanding
  // the message.
  if (const auto named = payload->find("tool"); named != payload->end() && named->is_string())
    tool = assistant_tools::from_name(named->get<std::string>());
  assistant_store::Message reply = assistant_store::get_message(retry.db, *retry.reply_id);
  // Refused before anything is changed, so a finished answer cannot be overwritten.
  if (reply.status == "complete") throw vx::Failure("This reply is complete.");

  const assistant_chat::AppBackend& backend = retry.chats.backend();
  const std::int64_t offset = offset_of(backend, retry.offset_minutes);
  const std::string now = retention::now_utc();
  const std::int64_t local = assistant_store::stamp_secs(now).value_or(0) + offset * 60;
  // The floor versions matter below zero: -17,000 s gives day -1 and minute 1156, where plain
  // division would give day 0 and a negative minute.
  const std::int64_t day = vx::floor_div(local, 86400), minute = vx::floor_mod(local, 86400) / 60;
  const assistant_store::Conversation conversation =
      assistant_store::get_conversation(retry.db, retry.user_message.conversation_id);

  // This job's answer comes from a chat turn with its own start, so it must not also get a
  // tool-turn thread. An empty tool compares unequal and passes by.
  if (tool == Tool::recent_dictations) {
    auto started =
        assistant_history::retry(retry.chats, retry.user_message, *retry.reply_id, retry.start_anyway, offset, day);
    // The answer's start sent the reply's state to the windows.
    return assistant_chat::TurnReply{retry.chats.shown(assistant_store::get_message(retry.db, *retry.reply_id)),
                                     std::move(started.chat_id), std::move(started.start), "replace"};
  }
  // The row is reset and given its first step before it is announced and before the thread starts;
  // done later, these writes could cover what the turn has already written.
  assistant_store::begin_reply(retry.db, *retry.reply_id, engine_label(backend), now);
  assistant_store::set_payload(retry.db, *retry.reply_id, vx::json{{"step", tool ? "reading" : "understanding"}},
                               false, now);
  const std::string chat_id = tool_chat_id(*retry.reply_id);
  auto guard = retry.chats.tool_turn(chat_id, conversation.id, *retry.reply_id);
  // Read back after the reset, so the returned message shows the reply as started again.
  assistant_store::Message shown = emit_row(retry.chats, retry.db, *retry.reply_id);
  // The message is answered with its stored text but with the present day and minute, so words
  // like "today" refer to the time of the retry.
  run_turn_thread(retry.chats.shared_from_this(), std::move(guard),
                  {conversation.id, retry.user_message.id, *retry.reply_id, retry.user_message.text, tool, day, minute,
                   offset, chat_id, retry.start_anyway});
  return assistant_chat::TurnReply{std::move(shown), chat_id, std::nullopt, "replace"};
}

}  // namespace assistant_router
