#pragma once
// The assistant chat service and the one interface through which every assistant module reaches the
// application (`Backend`, bound to the application's `AppBackend` at build time: a concept, not a table of
// functions). Beside them the safety pieces: the crisis help card, the person's region for its helplines, and
// the safety signals (stress, personal, crisis) noticed on each local day of this run.
#include <atomic>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "assistant/chat/assistant_context.hpp"
#include "assistant/engine/assistant_engine.hpp"
#include "assistant/engine/assistant_lane.hpp"
#include "assistant/store/assistant_store.hpp"
#include "platform/window_shell.hpp"
#include "protection/data_lock.hpp"

#include "assistant/router/assistant_safety.hpp"
#include "common/day_signals.hpp"
#include "common/json.hpp"
#include "platform/window_shell.hpp"

namespace assistant_chat {

inline constexpr const char* kSomeoneElse =
    "If you are worried about someone else, you can call too. The people there will help you help them.";

// The crisis help card for a region (or locale); never fails.
vx::json safety_card(const std::string& region, bool someone_else);

// The computer's own region, read once from LC_ALL, LC_MESSAGES and LANG (the first that gives one); empty when
// none does.
std::string system_region();
// The person's region: the computer's, else the one of the given locale (the page's language), else empty.
std::string region(const std::optional<std::string>& locale);

using DaySignals = vx::DayFlags;
// Records that a concern of that level was seen on the local day; the 32 most recent days are kept.
void note_signal(std::int64_t day, assistant_safety::Concern concern);
DaySignals signals_for_day(std::int64_t day);

// SipHash-1-3 with both keys zero over the text's bytes followed by 0xFF: the key of the token-count cache.
std::uint64_t hash_of(std::string_view text);

// ---- The backend interface ----------------------------------------------------------------------------------

using assistant_lane::Engine;
// "local", or the provider id.
std::string engine_name(const Engine& engine);

using Job = std::function<void()>;

// What every assistant module may ask of the application. Operations that answer "or a sentence" throw
// vx::Failure with it; the others never fail.
template <typename B>
concept Backend = requires(const B& b, const std::string& text, const vx::json& json,
                           const std::vector<assistant_engine::ChatMessage>& messages,
                           const assistant_engine::ChatParams& params, const std::optional<std::string>& locale,
                           std::chrono::nanoseconds delay, Job job) {
  { b.agent_mode() } -> std::same_as<bool>;
  { b.open_store() } -> std::same_as<data_lock::Connection>;
  { b.open_tasks() } -> std::same_as<data_lock::Connection>;
  { b.person_name() } -> std::same_as<std::optional<std::string>>;
  { b.engine_model() } -> std::same_as<std::string>;
  { b.local_offset() } -> std::same_as<std::int64_t>;
  { b.runtime_mode() } -> std::same_as<bool>;
  { b.complete_json(text, json, messages, params) } -> std::same_as<vx::json>;
  { b.tasks_changed() } -> std::same_as<void>;
  { b.followups_paused_until() } -> std::same_as<std::string>;
  { b.share_profile_with_cloud() } -> std::same_as<bool>;
  { b.set_followups_paused_until(text, std::int64_t{0}) } -> std::same_as<void>;
  { b.emit(text, json) } -> std::same_as<void>;
  { b.later(delay, std::move(job)) } -> std::same_as<void>;
  { b.engine() } -> std::same_as<Engine>;
  { b.region(locale) } -> std::same_as<std::string>;
  { b.tokenize(text) } -> std::same_as<std::optional<std::uint32_t>>;
};

// The application's backend: the window shell and the data folder; every setting is read afresh.
class AppBackend {
 public:
  explicit AppBackend(window_shell::WindowShell& shell) : shell_(&shell) {}

  bool agent_mode() const;
  data_lock::Connection open_store() const;
  data_lock::Connection open_tasks() const;  // "Tasks are switched off." while they are
  std::optional<std::string> person_name() const;
  std::string engine_model() const;
  std::int64_t local_offset() const;
  bool runtime_mode() const;
  vx::json complete_json(const std::string& chat_id, const vx::json& schema,
                         const std::vector<assistant_engine::ChatMessage>& messages,
                         const assistant_engine::ChatParams& params) const;
  // The lane's one-shot answers with what they used (runtime steps); vx::Failure with the lane's sentence.
  std::pair<vx::json, assistant_lane::Usage> complete_json_usage(
      const std::string& chat_id, const vx::json& schema, const std::vector<assistant_engine::ChatMessage>& messages,
      const assistant_engine::ChatParams& params) const;
  std::pair<std::string, assistant_lane::Usage> complete_text(
      const std::string& chat_id, const std::vector<assistant_engine::ChatMessage>& messages,
      const assistant_engine::ChatParams& params) const;
  void tasks_changed() const;
  std::string followups_paused_until() const;
  bool share_profile_with_cloud() const;
  void set_followups_paused_until(const std::string& until, std::int64_t offset_minutes) const;
  void emit(const std::string& event, const vx::ordered_json& payload) const;  // keys as built
  void later(std::chrono::nanoseconds delay, Job job) const;
  Engine engine() const;
  std::string region(const std::optional<std::string>& locale) const;
  std::optional<std::uint32_t> tokenize(const std::string& text) const;

  std::filesystem::path snippets_path() const;
  window_shell::WindowShell& shell() const { return *shell_; }

 private:
  window_shell::WindowShell* shell_;
};
static_assert(Backend<AppBackend>);

// The token count of the local engine's "/tokenize" at 127.0.0.1:port: none on any failure. Every network step
// waits at most 800 ms, the whole exchange at most 2 s, and no more than 256 KiB of answer is read.
std::optional<std::uint32_t> tokenize_at(std::uint16_t port, const std::optional<std::string>& key,
                                         const std::string& text);
// The token count in a raw HTTP/1.1 answer of "/tokenize" (plain or chunked); none for anything else.
std::optional<std::uint32_t> token_count_of(std::string_view response);


// ---- The chat service ---------------------------------------------------------------------------------------
//
// One process-wide value shared by every assistant command, mode and answer over material. It keeps what runs
// now: the chat turn the lane answers (at most one is active; starting another replaces it), the rolling-summary
// request and chat mode's tool turns. Lock order: the start lock before the state lock; neither is held across
// a store access or an event, and only the start lock across the lane's start of a turn.

struct SummaryData {
  std::int64_t conversation_id = 0;
  std::int64_t upto = 0;
  std::uint32_t attempt = 0;
};

struct Mode {
  enum class Kind { Reply, Replace, Append, Version, Summary } kind = Kind::Reply;
  std::string instruction;          // Version
  std::optional<std::string> tone;  // Version
  SummaryData summary;              // Summary
  const char* name() const;         // "reply", "replace", "append", "version", "summary"
  static Mode reply() { return {}; }
  static Mode of(Kind kind) { return {kind, {}, {}, {}}; }
};

struct Turn {
  std::string prefix;  // the message's text before this turn (the partial reply when continuing)
  std::string text;    // streamed so far
  std::optional<std::string> stop_reason;  // set once, by the service
  Mode mode;
  std::int64_t conversation_id = 0;
  std::int64_t message_id = 0;
  bool paused = false;
  bool draft = false;
  // The chat id that the person's send answered with, when a tool turn handed its answer to this turn: a stop
  // with that id stops this turn.
  std::optional<std::string> asked_as;
};

struct State {
  std::optional<std::string> active, summarising;
  std::map<std::string, Turn> turns;
  std::set<std::int64_t> summary_due;
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> tool_turns;  // chat id -> (conversation, message)
  std::map<std::string, std::string> tool_stops;  // chat id -> why a running tool turn was stopped
  // The sends (by the chat id the person's send answered with) that a stop of the person has stopped, while a
  // turn of theirs still runs: one send is told once that it was stopped.
  std::set<std::string> person_stops;
  // Replies whose turn has ended but whose end is not stored yet: still being written for a press that reads them.
  std::multiset<std::int64_t> finishing;
  // Messages that a press of Retry, Redo, Continue or a version choice holds (Chats::Press).
  std::set<std::int64_t> pressed;
};

struct Replaced {
  std::string chat_id;
  std::int64_t message_id = 0;
  vx::ordered_json to_json() const;  // {"chatId", "messageId"}
};

struct ActiveTurn {
  std::string chat_id;
  std::int64_t message_id = 0;
  std::string mode;
  std::string text;
  bool paused = false;
  vx::ordered_json to_json() const;  // {"chatId", "messageId", "mode", "text", "paused"}
};

struct TurnStart {
  assistant_lane::StartReply start;
  std::string chat_id;  // always set, even when the lane refused
  std::optional<Replaced> replaced;
};

struct LocalTime {
  std::string now;  // UTC, "YYYY-MM-DD HH:MM:SS"
  std::int64_t day = 0;
  std::uint32_t minute = 0;
};

struct Timings {
  std::chrono::nanoseconds summary_check = std::chrono::seconds(3);
  std::chrono::nanoseconds summary_retry = std::chrono::seconds(20);
  std::chrono::nanoseconds purge_after = std::chrono::seconds(122);
  std::uint32_t summary_attempts = 10;
};

// The lane as the service uses it: the application's assistant lane; tests script their own.
struct LaneCalls {
  std::function<assistant_lane::StartReply(const std::string& chat_id, std::vector<assistant_engine::ChatMessage>,
                                           assistant_engine::ChatParams)>
      chat;
  std::function<bool(const std::string& chat_id)> cancel;
  std::function<bool()> idle;
  // A one-shot JSON answer under a schema; when empty, the backend's `complete_json` answers.
  std::function<vx::json(const std::string& chat_id, const vx::json& schema,
                         const std::vector<assistant_engine::ChatMessage>& messages,
                         const assistant_engine::ChatParams& params)>
      json;
  static LaneCalls of_application(window_shell::WindowShell& shell);
};

struct SendArgs {
  std::optional<std::int64_t> conversation_id;
  std::optional<std::int64_t> tz_offset_minutes;
  std::string text;
  std::string source;
  std::vector<std::string> file_ids;
  std::optional<std::string> person_id;
  std::optional<std::string> locale;
  bool start_anyway = false;
  std::optional<std::int64_t> answers_question;  // a typed answer given on this question card
};

struct SendReply {
  assistant_store::Conversation conversation;
  assistant_store::Message user_message;
  assistant_store::Message reply;
  std::optional<std::string> chat_id;
  std::optional<assistant_lane::StartReply> start;
  std::optional<Replaced> replaced;
  vx::ordered_json to_json() const;  // {"conversation", "userMessage", "reply", "chatId", "start", "replaced"}
};

struct ConversationPage {
  assistant_store::Conversation conversation;
  std::vector<assistant_store::Message> messages;
  bool has_more = false;
  std::optional<ActiveTurn> active;
  vx::ordered_json to_json() const;  // {"conversation", "messages", "hasMore", "active"}
};

struct RemovedConversation {
  std::int64_t conversation_id = 0;
  bool erased = false;
  std::optional<std::string> undo_until;
  vx::ordered_json to_json() const;  // {"conversationId", "erased", "undoUntil"}
};

class Chats;

// What each mode is handed when it is offered a message; a mode answers a SendReply, or none to decline.
struct ModeSend {
  Chats& chats;
  sqlite3* db;
  const assistant_store::Conversation& conversation;
  const std::string& text;
  const std::string& source;
  std::int64_t day;
  std::uint32_t minute;
  const std::string& now;
  const SendArgs& args;
};

struct TurnReply {
  assistant_store::Message message;
  std::optional<std::string> chat_id;
  std::optional<assistant_lane::StartReply> start;
  std::string mode;
  vx::ordered_json to_json() const;  // {"message", "chatId", "start", "mode"}
};

// What each mode is handed when it is offered a retry: the person's message and its first reply, if any.
struct ModeRetry {
  Chats& chats;
  sqlite3* db;
  const assistant_store::Message& user_message;
  std::optional<std::int64_t> reply_id;
  bool start_anyway;
  std::optional<std::int64_t> offset_minutes;
};

// What a part that gathered material for an answer hands over.
struct Material {
  std::string material;
  std::optional<std::string> based_on;
  std::optional<vx::json> read;
  std::string source;  // "history", "file" or "person"
  bool draft = false;
  bool allow_history = false;
  bool allow_files = false;
  bool is_private = false;
  // The person's choice to start on a busy computer, carried from the send or the retry.
  bool start_anyway = false;
  // The tool turn's chat id that the send answered with; a stop with it stops the answer too.
  std::optional<std::string> asked_as;
};

struct MaterialStart {
  std::optional<std::string> chat_id;
  assistant_lane::StartReply start;
};

// While it lives, a tool turn of a mode stands as its conversation's running turn.
class ToolTurn {
 public:
  ToolTurn(std::string chat_id, std::shared_ptr<Chats> chats) : chat_id_(std::move(chat_id)), chats_(std::move(chats)) {}
  ~ToolTurn();
  ToolTurn(const ToolTurn&) = delete;
  ToolTurn& operator=(const ToolTurn&) = delete;
  const std::string& chat_id() const { return chat_id_; }

 private:
  std::string chat_id_;
  std::shared_ptr<Chats> chats_;
};

inline constexpr const char* kReplacedSentence = "A new request replaced this one.";
inline constexpr const char* kCouldNotAnswer = "The assistant could not answer. Please try again.";

class Chats : public std::enable_shared_from_this<Chats> {
 public:
  Chats(AppBackend backend, Timings timings, LaneCalls lane);

  const AppBackend& backend() const { return backend_; }
  const Timings& timings() const { return timings_; }

  // Turns and their shared steps.
  LocalTime local(std::optional<std::int64_t> offset_minutes) const;
  assistant_context::Built context(sqlite3* db, const assistant_store::Conversation& conversation,
                                   std::optional<std::int64_t> upto, std::optional<assistant_context::Item> extra,
                                   std::int64_t day, std::uint32_t minute, bool draft,
                                   std::optional<std::string> closing_user,
                                   std::optional<std::string> closing_assistant);
  // `asked_as`: the tool turn's chat id that the person's send answered with, when this turn takes over its answer.
  TurnStart start_turn(sqlite3* db, std::int64_t conversation_id, std::int64_t message_id, Mode mode,
                       std::string prefix, bool draft, assistant_context::Built built, bool start_anyway,
                       std::optional<std::string> asked_as = std::nullopt);
  // Stops the streamed turn that is active; when none is, the newest running tool turn (of the conversation,
  // when one is given), whose thread then ends with the reason.
  std::optional<Replaced> stop_active(const std::string& reason, std::optional<std::int64_t> only_conversation);
  // Why the running tool turn was stopped, if it was.
  std::optional<std::string> tool_stop_reason(const std::string& chat_id);
  // The person's stop of one chat id (`assistant_chat_cancel`): a tool turn's id is noted in the stop set and the
  // lane's request with that id is stopped, or the request of the turn that took over the tool turn's answer.
  // Whether this call stopped something: the lane's request, a turn that took over, or a running tool turn that
  // ends at its next check (one reading a file, or between two requests). Decided under the state lock, once per
  // send: of many stops at once, with the send's id or that of the answer it handed over, one is told true.
  bool cancel(const std::string& chat_id);
  // Whether a turn, a tool turn or the storing of a turn's end writes the message now.
  bool is_writing(std::int64_t message_id);
  bool is_quiet();
  std::unique_ptr<ToolTurn> tool_turn(const std::string& chat_id, std::int64_t conversation_id, std::int64_t message_id);
  std::uint32_t count(const std::string& text);
  // A JSON answer of the lane for a tool turn; throws vx::Failure with the lane's sentence.
  vx::json complete_json(const std::string& chat_id, const vx::json& schema,
                         const std::vector<assistant_engine::ChatMessage>& messages,
                         const assistant_engine::ChatParams& params);
  assistant_context::Facts facts(sqlite3* db);
  std::string chat_id(std::int64_t conversation_id);

  // Held from storing a person's message to storing its reply row, so that the rows of messages sent at the same
  // moment still come in pairs.
  std::mutex& pair_rows() { return pair_mutex_; }

  // Held while a message or a card's answer reads the conversation's waiting draft, answers it and writes it
  // back, so that messages and answers sent at once meet the draft one after another.
  std::unique_lock<std::mutex> hold_conversation(std::int64_t conversation_id);

  // A stored message made ready for a window or a command's answer.
  assistant_store::Message shown(assistant_store::Message message) const;

  // Conversations.
  ConversationPage get(std::int64_t conversation_id, std::optional<std::int64_t> before, std::optional<std::int64_t> limit);
  assistant_store::Conversation create(const std::optional<std::string>& style);
  assistant_store::Conversation rename(std::int64_t conversation_id, const std::string& title);
  assistant_store::Conversation archive(std::int64_t conversation_id, bool archived);
  RemovedConversation remove(std::int64_t conversation_id, bool erase_now);
  assistant_store::Conversation restore(std::int64_t conversation_id);
  void emit_message(const assistant_store::Message& message) const;
  void emit_conversation(sqlite3* db, std::int64_t conversation_id) const;

  // Sending and answers handed back as plain chat.
  SendReply send(const SendArgs& args);
  SendReply personal(sqlite3* db, std::int64_t conversation_id, const std::string& text, const std::string& source,
                     std::int64_t day, const std::string& now);
  SendReply crisis(sqlite3* db, std::int64_t conversation_id, const std::string& source, std::int64_t day,
                   const std::string& now, const std::optional<std::string>& locale, bool someone_else);
  MaterialStart answer_as_chat(std::int64_t message_id, std::int64_t reply_id, bool start_anyway,
                               std::optional<std::int64_t> offset_minutes,
                               std::optional<std::string> asked_as = std::nullopt);
  MaterialStart answer_with_material(std::int64_t message_id, std::int64_t reply_id, Material material,
                                     std::optional<std::int64_t> offset_minutes);

  // A message as a press reads it, with whether something writes it. The mark is looked at first: a turn lets it
  // go only once its end is stored, so a message read after it shows that end, and one still "streaming" with no
  // mark was cut off.
  struct Marked {
    assistant_store::Message message;
    bool writing = false;
  };
  Marked read_marked(sqlite3* db, std::int64_t message_id);

  // A press holds its message from before it reads it until it returns: by then the answer it started stands as a
  // turn (whose stored end lets the message go) or its refusal is stored. Of presses at once on one message, the
  // first takes it and the others are refused before they read anything, however soon the answer ends.
  class Press {
   public:
    explicit Press(Chats& chats) : chats_(chats) {}
    ~Press();
    Press(const Press&) = delete;
    Press& operator=(const Press&) = delete;
    // False when another press holds the message.
    bool take(std::int64_t message_id);

   private:
    Chats& chats_;
    std::vector<std::int64_t> held_;
  };

  // Another answer to a message: again from empty, a new version of a draft, or carried on.
  std::optional<std::string> retryable(const Marked& reply);
  TurnReply retry(std::int64_t message_id, bool start_anyway, std::optional<std::int64_t> offset_minutes);
  TurnReply redo(std::int64_t message_id, const std::optional<std::string>& tone,
                 const std::optional<std::string>& instruction, std::optional<std::int64_t> offset_minutes);
  TurnReply continue_reply(std::int64_t message_id, std::optional<std::int64_t> offset_minutes);
  assistant_store::Message set_version(std::int64_t message_id, std::int64_t n);

  // The person's profile, ratings and a conversation's chat style.
  assistant_store::Profile profile();
  assistant_store::Profile set_profile(const assistant_store::ProfilePatch& patch);
  assistant_store::Profile first_run_done();
  assistant_store::Message rate(std::int64_t message_id, const std::optional<std::string>& rating);
  assistant_store::Conversation set_style(std::int64_t conversation_id, const std::string& style);

  // Quick chat, announced to the windows.
  vx::ordered_json quick_target(bool switched_on);
  vx::ordered_json quick_new(bool switched_on);
  vx::ordered_json quick_pin(std::int64_t conversation_id);
  vx::ordered_json quick_unpin();
  vx::ordered_json tell_quick(vx::ordered_json quick);  // sent to the windows, and given back

  // The rolling summary (completed by the summary work).
  void schedule_summary(std::int64_t conversation_id, std::uint32_t attempt, std::chrono::nanoseconds delay);
  void try_summary(std::int64_t conversation_id, std::uint32_t attempt);
  // At the end of a runtime job: a summary is due once 20 messages are not covered.
  void memory_check(std::int64_t conversation_id);
  // Delayed jobs go through the backend's `later`; tests run them as they like.
  void set_later(std::function<void(std::chrono::nanoseconds, Job)> later) { later_ = std::move(later); }
  void finish_summary(const Turn& turn, const std::string& reason, const std::optional<vx::json>& json);
  // The person's own correction of the summary; it keeps covering the same messages (none once emptied).
  assistant_store::Conversation edit_summary(std::int64_t conversation_id, const std::string& text);

  // The lane's events of this service's turns.
  void on_lane_event(const std::string& event, const vx::json& payload);

 private:
  friend class ToolTurn;
  void finish_reply_turn(const Turn& turn, const std::string& reason, const std::optional<std::string>& message);
  // The send a chat id belongs to: a turn that took over a tool turn's answer is that tool turn's send. State lock.
  std::string send_of(const std::string& chat_id) const;
  // Forgets the person's stop of a send once none of its turns runs any more. State lock held.
  void forget_stop(const std::string& send);
  std::optional<ActiveTurn> active_of(std::int64_t conversation_id);
  std::string next_chat_id(std::string_view kind, std::int64_t number);

  AppBackend backend_;
  Timings timings_;
  LaneCalls lane_;
  std::mutex state_mutex_;
  State state_;
  std::mutex start_mutex_;
  std::mutex pair_mutex_;
  std::mutex conversations_mutex_;
  std::map<std::int64_t, std::unique_ptr<std::mutex>> conversation_locks_;
  std::mutex counts_mutex_;
  std::unordered_map<std::uint64_t, std::uint32_t> counts_;
  std::atomic<std::uint64_t> turn_counter_{0};
  std::function<void(std::chrono::nanoseconds, Job)> later_;
};

// The one service of the process, made on first use.
std::shared_ptr<Chats> chats(window_shell::WindowShell& shell);
// The service when it was made already, else none.
std::shared_ptr<Chats> chats_if_made();
// Puts a service of the caller's making in place of the process-wide one (tests and benchmarks script the lane).
void use_service(std::shared_ptr<Chats> replacement);
// The chat service's handler of every lane event, called on the lane's thread just before the event goes to
// the windows.
void lane_event(window_shell::WindowShell& shell, const std::string& event, const vx::json& payload);

struct Outcome {
  std::optional<std::string> error;
  std::string status;  // "complete", "partial", "cancelled", "error"
  // "length", "paused", or for a failure what the person must see to first (assistant_lane::failure_code)
  std::optional<std::string> code;
  bool operator==(const Outcome&) const = default;
};
// How a reply that ended for `reason` is stored.
Outcome outcome(std::string_view reason, const std::optional<std::string>& message,
                const std::optional<std::string>& note, bool has_text);

// The answer of an assistant command from a value that has a JSON form.
template <typename T>
vx::ordered_json conversations_json(const T& value) {
  return value.to_json();
}

// ---- The assistant's switches and modes ----------------------------------------------------------------------
// Each setter changes the settings record in one `settings::update` (so two setters at once keep both changes),
// tells agent mode of a change of mode on a thread of its own, and then sends its events. Failures throw the
// save's sentence.

// "new", "agent" or "classic" (trimmed); anything else "Choose New brain, Agent mode or Classic.".
std::string set_mode(const AppBackend& backend, const std::string& mode);
bool set_runtime(const AppBackend& backend, bool enabled);
bool set_agent_mode(const AppBackend& backend, bool enabled);
bool set_share_profile(const AppBackend& backend, bool enabled);
// Switches the assistant on or off through the lane, lays out the floating icon again, closes the assistant card
// when switching off, refreshes the menu entry soon and sends "assistant-enabled"; the assistant status.
vx::ordered_json enabled_set(const AppBackend& backend, bool enabled);

}  // namespace assistant_chat
