#pragma once
// The assistant chat service and the one interface through which every assistant module reaches the
// application (`Backend`, bound to the application's `AppBackend` at build time: a concept, not a table of
// functions). Beside them the safety pieces: the crisis help card, the person's region for its helplines, and
// the safety signals (stress, personal, crisis) noticed on each local day of this run.
#include <chrono>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/engine/assistant_engine.hpp"
#include "platform/window_shell.hpp"
#include "protection/data_lock.hpp"

#include "assistant/router/assistant_safety.hpp"
#include "common/day_signals.hpp"
#include "common/json.hpp"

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

// The engine choice of the setting `assistant_engine`: the local engine, or a cloud provider by id.
struct Engine {
  std::optional<std::string> cloud;  // "openai", "groq" or "anthropic"; none for the local engine
  bool operator==(const Engine&) const = default;
};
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
  void tasks_changed() const;
  std::string followups_paused_until() const;
  bool share_profile_with_cloud() const;
  void set_followups_paused_until(const std::string& until, std::int64_t offset_minutes) const;
  void emit(const std::string& event, const vx::json& payload) const;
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

}  // namespace assistant_chat
