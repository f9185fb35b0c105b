#pragma once
// The assistant's one model lane: every request to a language model, local or cloud, passes here, one at a time;
// a new request replaces the running one. This header is the lane's outside face: the engine setting, provider
// names and refusal sentences, the holds that pause a local answer while the person dictates, the lane's reply
// and usage records, and the free functions that commands and the other assistant modules call. The lane itself
// (generic over its host, so that tests run it over a host of their own) is in assistant_lane_core.hpp.
//
// Every function that takes the window shell reaches the application's one lane, created on first use and kept
// as the shell's managed state.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assistant/engine/assistant_engine.hpp"
#include "common/json.hpp"
#include "platform/window_shell.hpp"

namespace settings {
struct AppSettings;
}

namespace assistant_lane {

using assistant_engine::CancelKind;
using assistant_engine::CancelToken;
using assistant_engine::ChatMessage;
using assistant_engine::ChatParams;
using assistant_engine::CloudTarget;
using assistant_engine::SegmentEnd;

// ---- engine setting, provider names, prerequisites, refusal sentences ----

// The engine setting read: the local engine (no provider) or a cloud provider's id.
struct Engine {
  std::optional<std::string> provider;
  bool local() const { return !provider; }
  bool operator==(const Engine&) const = default;
};
// "local", "cloud:openai", "cloud:groq" or "cloud:anthropic" after trimming; nothing for anything else.
std::optional<Engine> parse_engine(std::string_view text);
// "OpenAI", "Groq", "Claude", else "the cloud provider".
std::string provider_name(std::string_view id);

// One prerequisite that keeps the assistant from working.
struct Missing {
  std::string code;
  std::string message;
  std::string next_step;
  vx::ordered_json to_json() const;  // {"code", "message", "nextStep"}
  bool operator==(const Missing&) const = default;
};
Missing no_cloud_key(std::string_view provider);
Missing offline_locked(std::string_view provider);
Missing too_little_memory(std::uint64_t ram_gb);

// Whether the local assistant model file is in the models folder.
bool assistant_model_present(const std::filesystem::path& data_dir);
// The code of what a failure sentence asks the person to see to before asking again: a missing prerequisite
// ("offlineLock", "cloudKey", "switchedOff", "memory", "model", "engine"), a key the provider rejected
// ("keyRejected") or a conversation too long for the model ("tooLong", which only a new chat mends); nothing when
// asking again can help as it is.
std::optional<std::string> failure_code(std::string_view sentence);
// The sentence for a refused answer; no target means the local engine.
std::string refusal_sentence(std::uint16_t status, const std::string& message, const std::string& body,
                             const CloudTarget* target);
// How one engine call ended, for the diagnostic lines: "stop", "canceled (Replaced)", "refused (503)" ...
std::string end_label(const SegmentEnd& end);

// ---- holds ----

class Holds;

// One hold; released exactly once, when it is dropped.
class HoldGuard {
 public:
  explicit HoldGuard(Holds& holds) : holds_(&holds) {}
  ~HoldGuard();
  HoldGuard(const HoldGuard&) = delete;
  HoldGuard& operator=(const HoldGuard&) = delete;

 private:
  Holds* holds_;
};

// The counted holds that pause a local answer while the person dictates or the clean-up engine polishes. A hold
// raises the count before it looks at the pausable token, and the lane stores the token before it looks at the
// count, so a hold that arrives while a segment starts is never missed.
class Holds {
 public:
  // Counts one more hold and pauses the running local segment.
  std::unique_ptr<HoldGuard> hold();
  std::size_t count() const { return count_.load(); }
  // Holds ever taken; tells the lane that a hold came and went while it looked away.
  std::uint64_t serial() const { return serial_.load(); }
  // Blocks for at most the duration, or until a hold ends or the lane wakes its waiters.
  void wait(std::chrono::milliseconds duration) const;
  void wake_all() const;
  // The token of the local segment now running, which the next hold cancels.
  void set_pausable(std::optional<CancelToken> token);

 private:
  friend class HoldGuard;
  void release();
  mutable std::mutex gate_;
  mutable std::condition_variable changed_;
  std::atomic<std::size_t> count_{0};
  std::atomic<std::uint64_t> serial_{0};
  std::mutex pausable_mutex_;
  std::optional<CancelToken> pausable_;
};

// The process-wide holds.
Holds& holds();
std::shared_ptr<Holds> shared_holds();

// ---- the lane's records ----

enum class DoneReason { Stop = 0, Length = 1, Cancelled = 2, Paused = 3, Error = 4 };
std::string done_json(DoneReason reason);  // "stop" ...
std::string done_name(DoneReason reason);  // "Stop" ...

struct Usage {
  std::uint64_t prompt_tokens = 0;
  std::uint64_t completion_tokens = 0;
  std::uint64_t cached_tokens = 0;
  std::uint64_t ms = 0;
  std::uint32_t pauses = 0;
  std::uint32_t segments = 0;
  // Adds the counts of another run (not its time).
  void add(const Usage& other);
  vx::ordered_json to_json() const;  // {"promptTokens", "completionTokens", "cachedTokens", "ms", "pauses", "segments"}
};

struct StartReply {
  bool accepted = false;
  std::string state;   // "started", "waiting", "refused", "busy"
  std::string engine;  // "local" or "cloud"
  std::optional<std::string> code;
  std::optional<std::string> message;
  std::optional<std::string> next_step;
  std::optional<std::int64_t> retry_in_secs;
  std::optional<std::string> warning;
  std::optional<std::string> disclosure;
  vx::ordered_json to_json() const;
};

// What decides whether the assistant can work.
struct HostSnapshot {
  std::optional<std::string> engine;  // the provider id of a cloud engine; absent for the local engine
  std::uint64_t ram_gb = 0;
  bool enabled = false;
  bool offline_lock = false;
  bool model_present = false;
  bool server_present = false;
};

// ---- the application's lane ----

// Starts a chat request; its answer streams as "assistant-token" events and ends with "assistant-done".
StartReply chat(window_shell::WindowShell& shell, const std::string& chat_id, std::vector<ChatMessage> messages,
                ChatParams params);
// Stops the current request when it belongs to the chat id; whether one was stopped.
bool chat_cancel(window_shell::WindowShell& shell, const std::string& chat_id);
// No hold held and no request current.
bool idle(window_shell::WindowShell& shell);
// Stops the current request, if any, with the reason.
void stop_active(window_shell::WindowShell& shell, CancelKind kind);
// Offline Lock was turned on: the current request, when it goes to a cloud engine, ends at once with the lock's
// sentence and keeps what it wrote. Nothing happens when no lane was made yet.
void offline_lock_on(window_shell::WindowShell& shell);

// The assistant's status for the windows (26 keys).
vx::ordered_json status(window_shell::WindowShell& shell);
// The command's reading of its arguments, then `chat`; throws vx::Failure for messages or settings that do not
// read.
vx::ordered_json chat_start(window_shell::WindowShell& shell, const std::string& chat_id, const vx::json& messages,
                            const vx::json& params);
// Switches between this computer and a cloud provider; the status, or throws vx::Failure with the sentence.
vx::ordered_json engine_set(window_shell::WindowShell& shell, const std::string& engine);
// Gets the local engine ready ahead of the first question: {"state", "engine", ...}.
vx::ordered_json prepare(window_shell::WindowShell& shell);
// The local assistant model: {"id", "name", "sizeMb", "minRamGb", "fitsRam", "installed"}.
vx::ordered_json model_info();
// Switches the assistant on or off; the status, or throws vx::Failure with the save's sentence.
vx::ordered_json enabled_set(window_shell::WindowShell& shell, bool on);
// The sentence that the computer is too loaded for the local engine right now, if it is.
std::optional<std::string> busy_sentence(window_shell::WindowShell& shell, bool start_anyway);
// One-shot answers on the caller's thread (they replace any current request); throw vx::Failure with the
// sentence for every refusal and every end without a usable answer.
std::pair<std::string, Usage> complete_text(window_shell::WindowShell& shell, const std::string& key,
                                            std::vector<ChatMessage> messages, ChatParams params);
std::pair<vx::json, Usage> complete_json_usage(window_shell::WindowShell& shell, const std::string& key,
                                               const vx::json& schema, std::vector<ChatMessage> messages,
                                               ChatParams params);
vx::json complete_json(window_shell::WindowShell& shell, const std::string& key, const vx::json& schema,
                       std::vector<ChatMessage> messages, ChatParams params);

// The local engine: restarted under the lane's engine lock (the governor's restart), or stopped.
std::optional<std::string> restart_engine_locked(window_shell::WindowShell& shell);
void stop_assistant_engine(window_shell::WindowShell& shell);
// The application is closing: the running request ends as a stop (also one that waits for the engine).
void stop_for_exit(window_shell::WindowShell& shell);

// ---- context size, the context monitor and the engine's model ----

// {"mode", "tier", "window", "line"}: the setting, and the tier of the running engine.
vx::ordered_json context_size();
// Stores the choice ("auto", "low", "medium", "high" in any case) and tells the governor; the report, or throws
// vx::Failure with "Choose Automatic, Low, Medium or High." or the save's sentence.
vx::ordered_json context_size_set(const std::string& mode);

// The context tier of the next assistant engine start (the governor's pick, from the memory now).
std::uint8_t pick_context_tier(const settings::AppSettings& settings);

// Starts the context monitor thread ("assistant-governor"): every 30 s it keeps the engine's last use while the
// assistant is busy, stops an engine unused for ten quiet minutes and runs the governor's check.
void start_context_monitor(window_shell::WindowShell& shell);
// One pass of the monitor at `now` (whole seconds since 1970; none when the clock is before 1970).
void monitor_pass(window_shell::WindowShell& shell, std::optional<std::uint64_t> now);
// Under the engine lock: stops the engine when it runs and the assistant is quiet; whether it stopped it.
bool stop_engine_if_quiet(window_shell::WindowShell& shell);

// Makes a catalogue model the assistant's: the model information, or throws vx::Failure with the sentence. The
// engine always runs "qwen3.5-4b", so the choice stops nothing.
vx::ordered_json model_set(const std::string& id);
// The same for the catalogue's own command: nothing, or the sentence.
std::optional<std::string> model_set_sentence(const std::filesystem::path& data_dir, const std::string& id);

}  // namespace assistant_lane
