#pragma once
// Chat mode for one message: the phrase rules that place common requests without any model, the read answers
// run at once, and the tool turns that every assistant mode shares (their chat ids, the stop set, storing and
// announcing rows, the turn's context and its statistics line). What needs a model turn or a draft is declined
// for now, and plain chat answers it.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/chat/assistant_chat.hpp"
#include "assistant/drafts/assistant_resolver.hpp"
#include "assistant/router/assistant_tools.hpp"
#include "tasks/reminders.hpp"

namespace assistant_router {

// ---- Words of a message --------------------------------------------------------------------------------------

using Phrases = std::vector<std::string_view>;
extern const Phrases kSmallTalk;

std::string normalise(std::string_view message);
// Whole-word phrase test, on normalised text.
bool has(std::string_view text, const Phrases& phrases);
// The text opens with a phrase as listed, or is the phrase without its trailing blanks.
bool starts(std::string_view text, const Phrases& phrases);
std::string period_of(std::string_view text);
std::string words_after(std::string_view text);
std::string named_in(std::string_view text, const std::vector<assistant_tools::Candidate>& candidates);
bool is_cancel(std::string_view message);
bool sounds_like_time(std::string_view message, std::int64_t day, std::int64_t minute);
bool is_task_info_question(std::string_view text);

struct Names {
  std::vector<assistant_tools::Candidate> categories, goals;
  bool read_history = false;
};
Names names_of(sqlite3* tasks_db, const reminders::Ctx& ctx);

// ---- Phrase rules ----------------------------------------------------------------------------------------------

struct Pre {
  enum class Kind { NoJob, Writing, AskModel, Job } kind = Kind::NoJob;
  assistant_tools::Tool tool = assistant_tools::Tool::list_tasks;
  std::optional<assistant_tools::Form> form;
  static Pre none() { return {}; }
  static Pre job(assistant_tools::Tool tool, std::optional<assistant_tools::Form> form = std::nullopt) {
    return {Kind::Job, tool, std::move(form)};
  }
};
Pre pre_route(std::string_view message, const Names& names, const reminders::Ctx& ctx);
// A task-history question names its task, or is no job when no task is in sight.
Pre refine_task_info(sqlite3* tasks_db, std::string_view message, Pre pre);
// A "not now" about the task of the last proposal card, due today, becomes a move of that task.
Pre refine_postpone(sqlite3* db, const assistant_store::Conversation& conversation, sqlite3* tasks_db,
                    std::string_view message, const reminders::Ctx& ctx, const std::string& now, Pre pre);

// Whether the model's choice of job may go on: never when it was unsure, nor for a job whose words the message
// does not hold; a reminder without reminder words becomes a task.
std::pair<bool, assistant_tools::Intent> guard_routed(bool sure, assistant_tools::Intent intent,
                                                     std::string_view message);

// The coach's line in front of a move that went through the push-back; none otherwise or on any failure.
std::optional<std::string> closing_line(sqlite3* db, sqlite3* tasks_db, std::int64_t conversation_id,
                                        const assistant_resolver::Draft& draft, const reminders::Ctx& ctx,
                                        const std::string& now);

// ---- Tool turns --------------------------------------------------------------------------------------------------

std::string tool_chat_id(std::int64_t reply_id);
// Notes a tool turn's chat id ("conversations-tool-…") as stopped by the person; other ids are ignored.
void note_cancel(const std::string& chat_id);
bool is_stopped(const std::string& chat_id);
// Takes the id out of the stop set; whether it was there.
bool was_stopped(const std::string& chat_id);
inline constexpr const char* kStopped = "Stopped.";
// Why a running tool turn must end now: kStopped when the person stopped it, else the chat service's reason (a
// new request replaced it, its conversation was deleted); nothing while it may go on.
std::optional<std::string> stop_asked(assistant_chat::Chats& chats, const std::string& chat_id);

// How the reply of a tool turn that ended without an answer is written. The person's stop reads as a stop (no
// sentence); a turn the chat service stopped ends with the service's reason, whatever the lane said when its
// request was cut; a replaced turn is "cancelled" with its sentence; any other failure is an "error" with its
// own. Takes the chat id out of the stop set.
struct FailedTurn {
  std::string status;
  std::optional<std::string> error;
  bool by_person = false;
};
FailedTurn failed_turn(assistant_chat::Chats& chats, const std::string& chat_id, const std::string& failure);
// Writes a failed turn into its reply (`assistant_store::fail_tool_reply`); an error keeps the code of what its
// sentence asks the person to see to (`assistant_lane::failure_code`), which the screens turn into the way on.
void write_failed(sqlite3* db, std::int64_t reply_id, const FailedTurn& end, const std::string& now);

struct TurnStats {
  unsigned __int128 ms = 0;
  std::string tool, outcome;
  std::uint32_t router_calls = 0, form_calls = 0;
};
std::string stats_line(const TurnStats& stats);
void record(const TurnStats& stats);

std::int64_t store_user(sqlite3* db, const assistant_store::Conversation& conversation, const std::string& text,
                        const std::string& source, std::string_view route, std::optional<assistant_tools::Tool> tool,
                        const std::string& now);
std::int64_t open_reply(sqlite3* db, std::int64_t conversation_id, std::int64_t user_id, const std::string& engine,
                        const std::string& now);
std::int64_t store_final(sqlite3* db, std::int64_t conversation_id, std::int64_t user_id, std::string_view kind,
                         std::string_view text, const std::optional<vx::json>& payload, const std::string& engine,
                         const std::string& now);
assistant_store::Message emit_row(assistant_chat::Chats& chats, sqlite3* db, std::int64_t message_id);
// The answer to a send, its rows sent to the windows; `turn_sent_reply`: a chat turn started on the reply has sent
// its state already, and one sent again now could reach the windows after the turn's end.
assistant_chat::SendReply reply_of(assistant_chat::Chats& chats, sqlite3* db, std::int64_t conversation_id,
                                   std::int64_t user_id, std::int64_t reply_id, std::optional<std::string> chat_id,
                                   std::optional<assistant_chat::Replaced> replaced, bool turn_sent_reply = false);
reminders::Ctx tool_ctx(const assistant_chat::AppBackend& backend, const std::string& now, std::int64_t offset);
// "local", or the provider of a valid "cloud:…" setting.
std::string engine_label(const assistant_chat::AppBackend& backend);

// Runs a model turn for a reply that stands "streaming" on a thread named "assistant-tool-turn" and returns at
// once; the thread owns the tool-turn guard and finishes or fails the reply (`failed_turn`).
struct ModelTurn {
  std::int64_t conversation_id = 0, user_id = 0, reply_id = 0;
  std::string text;
  std::optional<assistant_tools::Tool> tool;
  std::int64_t day = 0, minute = 0, offset = 0;
  std::string chat_id;
  bool start_anyway = false;  // the person's choice to start on a busy computer, passed to the answer it hands on
};
void run_turn_thread(std::shared_ptr<assistant_chat::Chats> chats, std::unique_ptr<assistant_chat::ToolTurn> guard,
                     ModelTurn turn);
// A tool turn for a reply that exists already (a prompt sent from chat): registered, announced and started.
void spawn_tool_turn(assistant_chat::Chats& chats, std::int64_t conversation_id, std::int64_t user_id,
                     std::int64_t reply_id, const std::string& text, std::optional<assistant_tools::Tool> tool,
                     std::int64_t offset);
// The model's part of a turn: an outcome label; throws vx::Failure with the sentence that fails the reply.
std::string run_model_turn(assistant_chat::Chats& chats, const ModelTurn& turn, TurnStats& stats);
// Stores the person's message and a "streaming" reply whose payload shows the first step, starts the model turn
// on its thread and returns the send command's reply at once.
assistant_chat::SendReply start_model_turn(assistant_chat::Chats& chats, sqlite3* db,
                                           const assistant_store::Conversation& conversation, const std::string& text,
                                           const std::string& source, std::optional<assistant_tools::Tool> tool,
                                           std::int64_t day, std::int64_t minute, const std::string& now,
                                           std::int64_t offset, const std::string& engine, bool start_anyway);
// The reply's payload {"step"} and the event "assistant-tool-step"; failures are passed over.
void report_step(assistant_chat::Chats& chats, sqlite3* db, std::int64_t conversation_id, std::int64_t reply_id,
                 std::string_view step, const std::optional<std::string>& chat_id);
// The chat system message, the forms prompt and the person's text.
std::vector<assistant_engine::ChatMessage> opening(assistant_chat::Chats& chats, sqlite3* db, std::int64_t day,
                                                   const std::string& text);

// ---- A waiting draft and its question card ---------------------------------------------------------------------

inline constexpr std::int64_t kPendingSeconds = 86400;
// The conversation's waiting draft; none when there is none, it does not read, or it is older than a day.
std::optional<assistant_resolver::Draft> load_pending(sqlite3* db, const assistant_store::Conversation& conversation,
                                                      const std::string& now);
// Closes the draft's open question card ("answered", "cancelled", or "open" again); the card as it now is, or
// none when nothing was changed. Never fails.
std::optional<assistant_store::Message> close_question(sqlite3* db, const assistant_resolver::Draft& draft,
                                                       std::string_view status,
                                                       const std::optional<std::string>& answer,
                                                       const std::string& now);

// The push-back ends once the move is complete or asks for its new day or half-day; the step itself goes on.
void push_back(const assistant_resolver::Next& step, sqlite3* tasks_db, assistant_resolver::Draft& draft);
// Continues a draft that has just changed into the reply `reply_id`: its next question (the draft then waits as
// the conversation's pending state), a read answer, a notice or a proposal card. The outcome label; throws
// vx::Failure with the sentence. The reply is finished, not announced.
std::string settle(assistant_chat::Chats& chats, sqlite3* db, std::int64_t conversation_id, std::int64_t reply_id,
                   assistant_resolver::Draft draft, const reminders::Ctx& ctx, const std::string& now);
// `settle`, but a failure finishes the reply as a notice with the sentence, so that no reply stays "streaming".
std::string settle_or_notice(assistant_chat::Chats& chats, sqlite3* db, std::int64_t conversation_id,
                             std::int64_t reply_id, assistant_resolver::Draft draft, const reminders::Ctx& ctx,
                             const std::string& now);
// The person's answer to a push-back question, typed or a chip: the task stays today, or the move goes on.
assistant_chat::SendReply answer_pushback(assistant_chat::Chats& chats, sqlite3* db,
                                          const assistant_store::Conversation& conversation,
                                          assistant_resolver::Draft draft, const assistant_resolver::Reply& answer,
                                          const std::string& text, const std::string& source,
                                          const reminders::Ctx& ctx, const std::string& now);
// The draft that waits on the question card `question_id`, read under the conversation's hold; throws vx::Failure
// with "This question was already answered." or "This question was left. Ask me again." when none does.
assistant_resolver::Draft draft_waiting_on(sqlite3* db, std::int64_t question_id,
                                           const assistant_store::Conversation& conversation, const std::string& now);
// A chip pressed or a text typed on the question card `message_id`; throws vx::Failure with the refusal. A typed
// answer goes in as a message of the card's conversation that the send takes only while the card still waits.
assistant_chat::SendReply answer_question(assistant_chat::Chats& chats, std::int64_t message_id,
                                          const std::optional<std::string>& chip,
                                          const std::optional<std::string>& text,
                                          const std::optional<std::string>& source,
                                          std::optional<std::int64_t> offset, const std::optional<std::string>& locale);

// ---- The chat-mode turn ----------------------------------------------------------------------------------------

std::optional<assistant_chat::SendReply> on_send(const assistant_chat::ModeSend& send);
std::optional<assistant_chat::TurnReply> on_retry(const assistant_chat::ModeRetry& retry);

}  // namespace assistant_router
