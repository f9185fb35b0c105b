#pragma once
// What dictation needs besides its own cells, in two parts:
// - `Services`: the one record of calls upward, into the subsystems that sit above dictation/ (history, tasks, the
//   assistant, the application), for the main road and for the engine processes alike. It belongs to the process
//   (the engine processes have no window shell); start-up installs the application's record once, before any
//   thread uses it, and until then every member has the least body written beside it. Tests change members of
//   the record in force while no dictation runs and put the least record back when they end.
// - `Dictation`: the runtime of dictation for one window shell, handed to it as managed state: the shared
//   `DictationState`, the clock the trigger keys and the worker read, the speech engines and the worker threads.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/failure.hpp"
#include "common/json.hpp"
#include "dictation/dictation_state.hpp"
#include "dictation/speech_engines.hpp"
#include "dictation/whisper_engine.hpp"
#include "platform/window_shell.hpp"
#include "protection/data_lock.hpp"
#include "common/threads.hpp"

namespace settings {
struct AppSettings;
}

namespace dictation_services {

// The monotonic clock and the sleeper of the trigger keys, the worker and its waits.
struct Clock {
  std::function<dictation_state::Instant()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<void(std::chrono::milliseconds)> sleep;  // the real sleep when empty
  void pause(std::chrono::milliseconds time) const;
};

// Calls into the subsystems above dictation. Every member has a least body here.
struct Services {
  // --- the main road ---
  // True while the current terms are not accepted; it has told the person already.
  std::function<bool(window_shell::WindowShell&)> blocked_by_agreement = [](window_shell::WindowShell&) {
    return false;
  };
  // The prompt palette or the quick-add window is showing: it is the dictation's target.
  std::function<bool()> palette_visible = [] { return false; };
  std::function<bool()> task_add_visible = [] { return false; };
  // Until this time (whole seconds since 1970), texts judged a crisis are kept out of the stores.
  std::function<std::int64_t()> leave_out_until = [] { return std::int64_t(0); };
  std::function<bool(const std::string&)> is_crisis = [](const std::string&) { return false; };
  // A hold on the assistant lane: an assistant answer pauses while any hold is kept.
  std::function<std::shared_ptr<void>()> hold_assistant_lane = [] { return std::shared_ptr<void>(); };
  // Whether the process may type into other applications (nobody is asked).
  std::function<bool()> accessibility_trusted = [] { return false; };
  // Shows a card in the card window: the event to it, the card kind and the payload (a token is added).
  std::function<void(window_shell::WindowShell&, const std::string& event, const std::string& kind,
                     vx::json payload)>
      present_card = [](window_shell::WindowShell&, const std::string&, const std::string&, vx::json) {};
  // An open history database with its schema up to date; throws vx::Failure with a sentence for the person.
  std::function<data_lock::Connection()> open_history_db = []() -> data_lock::Connection {
    throw vx::Failure("History is not available in this build yet.");
  };

  // --- the engine processes (the assistant fills these) ---
  // (model path, port, context size, threads) → the twelve arguments of every engine.
  using EngineArgs =
      std::function<std::vector<std::string>(const std::string&, std::uint16_t, std::uint32_t, std::uint32_t)>;
  EngineArgs base_engine_args = [](const std::string&, std::uint16_t, std::uint32_t, std::uint32_t)
      -> std::vector<std::string> { throw vx::Failure("The engine's arguments are not known in this build."); };
  // (model path, port, threads, context size) → the assistant engine's arguments.
  EngineArgs assistant_engine_args = base_engine_args;
  // (port, key, time-out) → whether GET /health answers 200.
  std::function<bool(std::uint16_t, const std::optional<std::string>&, std::chrono::milliseconds)> health_ok =
      [](std::uint16_t, const std::optional<std::string>&, std::chrono::milliseconds) { return false; };
  // The assistant engine's next context tier.
  std::function<std::uint8_t(const settings::AppSettings&)> pick_context_tier = [](const settings::AppSettings&) {
    return std::uint8_t(0);
  };
  // The load governor: the engine started (tier, Unix seconds) or stopped.
  std::function<void(std::uint8_t, std::uint64_t)> governor_started = [](std::uint8_t, std::uint64_t) {};
  std::function<void()> governor_stopped = [] {};
  // Makes an assistant model the chosen one (checks, saves, restarts the engine); nothing or the error text.
  std::function<std::optional<std::string>(const std::filesystem::path& data_dir, const std::string& id)>
      assistant_model_set = [](const std::filesystem::path&, const std::string&) -> std::optional<std::string> {
    return std::string("The Assistant is not part of this build yet.");
  };
  // No assistant turn under way, the lane idle, no holds.
  std::function<bool()> chats_is_quiet = [] { return true; };
};

// The record in force (the least one until start-up installs the application's).
Services& services();
// Puts `replacement` in force whole; `install_services({})` brings back the least record.
void install_services(Services replacement);

struct Dictation {
  std::shared_ptr<dictation_state::DictationState> state = std::make_shared<dictation_state::DictationState>();
  Clock clock;
  std::shared_ptr<speech_engines::Engines> engines = whisper_engine::engines();
  // Worker threads that have not ended yet.
  std::shared_ptr<std::atomic<int>> running_workers = std::make_shared<std::atomic<int>>(0);
  // Starts a background thread; throws std::system_error when the system (or the closing application) refuses one.
  std::function<void(std::function<void()>)> spawn = [](std::function<void()> body) {
    if (!vx::spawn_background("dictation", std::move(body)))
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
};

// Hands the record to the shell for the whole run.
void install(window_shell::WindowShell& shell, std::shared_ptr<Dictation> dictation);
// The shell's record; one with the least bodies is put in place when none was handed over.
Dictation& of(window_shell::WindowShell& shell);
std::shared_ptr<Dictation> shared_of(window_shell::WindowShell& shell);

}  // namespace dictation_services
