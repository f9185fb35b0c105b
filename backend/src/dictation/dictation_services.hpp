#pragma once
// What dictation needs besides its own cells, in one record that start-up hands to the window shell as managed
// state: the shared `DictationState`, the clock the trigger keys and the worker read, the speech engines, and the
// calls upward into the subsystems that sit above dictation (history, tasks, the assistant, the application),
// which only the application fills. Tests install a record of their own; a shell without one gets the least
// bodies below.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "common/json.hpp"
#include "dictation/dictation_state.hpp"
#include "dictation/speech_engines.hpp"
#include "dictation/whisper_engine.hpp"
#include "platform/window_shell.hpp"
#include "protection/data_lock.hpp"

namespace dictation_services {

// The monotonic clock and the sleeper of the trigger keys, the worker and its waits.
struct Clock {
  std::function<dictation_state::Instant()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<void(std::chrono::milliseconds)> sleep;  // the real sleep when empty
  void pause(std::chrono::milliseconds time) const;
};

// Calls into the subsystems above dictation. Every member has a least body here.
struct Services {
  // True while the current terms are not accepted; it has told the person already.
  std::function<bool()> blocked_by_agreement = [] { return false; };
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
  std::function<void(const std::string& event, const std::string& kind, vx::json payload)> present_card =
      [](const std::string&, const std::string&, vx::json) {};
  // An open history database with its schema up to date; throws vx::Failure with a sentence for the person.
  std::function<data_lock::Connection()> open_history_db;
};

struct Dictation {
  std::shared_ptr<dictation_state::DictationState> state = std::make_shared<dictation_state::DictationState>();
  Services services;
  Clock clock;
  std::shared_ptr<speech_engines::Engines> engines = whisper_engine::engines();
  // Worker threads that have not ended yet.
  std::shared_ptr<std::atomic<int>> running_workers = std::make_shared<std::atomic<int>>(0);
  // Starts a detached thread; throws std::system_error when the system refuses one.
  std::function<void(std::function<void()>)> spawn = [](std::function<void()> body) {
    std::thread(std::move(body)).detach();
  };
};

// Hands the record to the shell for the whole run.
void install(window_shell::WindowShell& shell, std::shared_ptr<Dictation> dictation);
// The shell's record; one with the least bodies is put in place when none was handed over.
Dictation& of(window_shell::WindowShell& shell);
std::shared_ptr<Dictation> shared_of(window_shell::WindowShell& shell);

}  // namespace dictation_services
