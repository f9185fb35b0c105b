#pragma once
// Agent mode: a message starts one turn on a thread of its own ("assistant-agent-turn"). The model answers in JSON
// steps, each either one tool call of the catalogue or the answer; read tools answer at once and change tools only
// stage entries. The turn's reply becomes exactly one of an answer, a notice or one agent card holding everything
// staged, while the windows follow its steps through "assistant-tool-step".
//
// Every failure below travels as vx::Failure with the sentence for the person; the turn writes it into its reply.
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "assistant/agent/assistant_agent_tools.hpp"
#include "assistant/chat/assistant_chat.hpp"
#include "assistant/drafts/assistant_proposals.hpp"
#include "assistant/engine/assistant_engine.hpp"
#include "common/json.hpp"
#include "tasks/reminders.hpp"

namespace assistant_agent {

// ---- Entry and the turn's thread ----------------------------------------------------------------------------

struct Turn {
  std::string text;
  std::string chat_id;
  std::int64_t conversation_id = 0;
  std::int64_t user_message_id = 0;
  std::int64_t reply_id = 0;
  std::int64_t offset_minutes = 0;
  std::int64_t day = 0;
  std::int64_t minute = 0;
  bool start_anyway = false;
};

struct TurnLimits {
  std::uint32_t steps = 8;
  std::chrono::nanoseconds time = std::chrono::seconds(600);
};

std::optional<assistant_chat::SendReply> on_send(const assistant_chat::ModeSend& send);
std::optional<assistant_chat::TurnReply> on_retry(const assistant_chat::ModeRetry& retry);
// Starts the turn's thread, which owns the service handle, the registration and the turn; false when the thread
// could not start (the registration and the turn are then released).
bool spawn(std::shared_ptr<assistant_chat::Chats> chats, std::unique_ptr<assistant_chat::ToolTurn> registration,
           Turn turn);
// Writes a turn that ended without an answer into its reply; never fails.
void fail_row(assistant_chat::Chats& chats, const Turn& turn, const std::string& failure);
// The offset a turn uses: the window's when within 960 minutes of zero, else the computer's.
std::int64_t offset_of(const assistant_chat::AppBackend& backend, std::optional<std::int64_t> given);

// The seams of a turn: the computer's load judgement before it (the lane's) and the start of its thread
// (a named detached thread); tests put their own in place, and an empty function restores the default.
using BusyCheck = std::function<std::optional<std::string>(const assistant_chat::AppBackend&, bool start_anyway)>;
using ThreadStart = std::function<bool(const std::string& name, std::function<void()> body)>;
void set_busy_check(BusyCheck check);
void set_thread_start(ThreadStart start);
std::optional<std::string> busy_judgement(const assistant_chat::AppBackend& backend, bool start_anyway);

// ---- The loop and the model's steps -------------------------------------------------------------------------

// The outcome word of `finish`, or "busy"; throws the failure sentence that `fail_row` writes.
std::string run_turn(assistant_chat::Chats& chats, const Turn& turn, const TurnLimits& limits);
vx::json step_schema();

struct ModelStep {
  enum class Kind { Call, Answer, Unusable } kind = Kind::Unusable;
  std::string tool;             // Call
  vx::json args;                // Call
  std::string text;             // Answer: the answer; Unusable: the correction
};
ModelStep read_step(const vx::json& reply);

inline constexpr const char* kCorrectionA =
    "Reply with one JSON object: {\"action\":\"call\",\"say\":\"\",\"tool\":\"<a tool name>\",\"with\":{...}} to "
    "use a tool, or {\"action\":\"answer\",\"say\":\"<your answer>\",\"tool\":\"\",\"with\":{}} when you are done.";
inline constexpr const char* kCorrectionB = "The tool is empty. Name one tool, or answer.";

// ---- Context: history, snapshot and fitting -----------------------------------------------------------------

using Messages = std::vector<assistant_engine::ChatMessage>;

Messages history_for(sqlite3* store, const Turn& turn, bool local);
std::string snapshot(sqlite3* tasks_db, const reminders::Ctx& ctx);
// Estimated tokens of one message, by one pass over its characters.
std::size_t estimate(const assistant_engine::ChatMessage& message);
std::size_t estimate(const Messages& messages);
bool fit(Messages& messages, std::size_t& prefix, std::size_t budget);
std::string title_short(std::string_view text, std::size_t most);
std::optional<std::uint64_t> rows_of(const vx::json& result);
std::optional<std::string> code_of(std::string_view failure);
void keep_extras(vx::json& fresh, const vx::json& old);

// ---- The system prompt ----------------------------------------------------------------------------------------

std::string system_prompt(const assistant_context::Facts& facts, std::int64_t day, std::int64_t minute,
                          std::int64_t offset, bool local, std::string_view snapshot);

// ---- Steps, the finish and the agent card --------------------------------------------------------------------

struct Rec {
  std::string action;  // "call", "answer" or "retry"
  std::optional<std::string> tool;
  std::string args;
  std::optional<std::uint64_t> rows;
  std::optional<std::string> error;
  std::uint64_t ms = 0;
};

vx::json steps_json(const std::vector<Rec>& records, std::uint64_t total_ms, const std::string& engine,
                    const std::string& model);
// The tool list of the log line: "get_task x2, create_tasks", or "none".
std::string tools_used(const std::vector<Rec>& records);
void measure(const std::vector<Rec>& records, std::uint64_t total_ms, std::string_view engine, std::string_view outcome);
void announce(const assistant_chat::Chats& chats, sqlite3* store, std::int64_t conversation_id, std::int64_t reply_id,
              const std::string& step, const std::vector<Rec>& records, std::chrono::steady_clock::time_point start,
              const std::string& engine, const std::string& model);
assistant_engine::ChatMessage result_message(const std::string& tool, const vx::json& result);

struct Ending {
  enum class Kind { Answer, Stopped, Failed } kind = Kind::Answer;
  std::string text;
};
std::string finish(assistant_chat::Chats& chats, sqlite3* store, sqlite3* tasks_db, const reminders::Ctx& ctx,
                   const Turn& turn, const Ending& ending, const assistant_agent_tools::Staged& staged,
                   const vx::json& steps, const std::string& stamp);
std::pair<std::string, vx::json> card_for(sqlite3* tasks_db, const reminders::Ctx& ctx, const Turn& turn,
                                          const assistant_agent_tools::Staged& staged, const std::string& stamp,
                                          const std::string& answer);
std::pair<std::string, vx::json> build_card(const std::vector<assistant_agent_tools::Entry>& entries,
                                            const std::string& stamp);
std::vector<assistant_agent_tools::Entry> entries_of(const vx::json& payload);

// ---- Pressing and undoing an agent card (called by the card commands under their card lock) ----

assistant_proposals::Outcome apply_card(const assistant_chat::AppBackend& backend, sqlite3* store,
                                        const assistant_store::Message& message, const vx::json& payload,
                                        const std::optional<vx::json>& edits, std::optional<std::int64_t> offset,
                                        bool confirm_old);
// The person's ticks kept and the card rebuilt; the card as stored and sent to the windows.
assistant_store::Message edit_card(const assistant_chat::AppBackend& backend, sqlite3* store,
                                   const assistant_store::Message& message, const vx::json& payload,
                                   const vx::json& edits);
// Every applied entry of the card taken back, last first; the number whose undo failed.
std::size_t undo_items(sqlite3* tasks_db, const vx::json& undo, const reminders::Ctx& ctx);

// ---- The mode switch ----------------------------------------------------------------------------------------

void mode_switched(const assistant_chat::AppBackend& backend);

}  // namespace assistant_agent
