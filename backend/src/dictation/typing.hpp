#pragma once
// Typing into whatever application has the keyboard focus. Every key event is made on the shell's main thread,
// in a job that opens its own key-event connection; worker threads post the jobs, some of them waiting for the
// job to finish (at most 3 s). A key job is posted only once no modifier key is held (read every 50 ms on the
// posting thread), so that typed letters never turn into shortcuts.
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/key_events.hpp"
#include "platform/window_shell.hpp"

namespace typing {

inline constexpr const char* kModifierHeldSentence =
    "A modifier key is held down, so nothing was typed. The text is in History.";
inline constexpr std::chrono::milliseconds kModifierWait{2000};

// Types the text through an open connection (main thread): line feeds as Shift+Return, tabs as Tab, the rest as
// Unicode text closed by a key-up of code 0. Answers the first failure; typing goes on after one.
key_events::Outcome type_unicode(key_events::Connection& keys, std::string_view text);

// Whether the keys can type the text as given into the program in front: the keyboard promises it, and where
// some of its characters need a key code given to them, that program reads a changed key map before the keys
// sent after the change (a Tk program keeps its old copy of the map for a while, reading such keys as nothing).
bool keys_promise(std::string_view text);

// Waits until no modifier key is held, reading every 50 ms; false when one is still held after `limit`, or at once
// when the application's stop begins. From then on nothing is typed: the main thread that types is closing it.
bool wait_for_modifiers_released(std::chrono::milliseconds limit);

// The first failure that the live chunks of one dictation answered, as their jobs ran.
class LiveFaults {
 public:
  void note(const key_events::Outcome& outcome);
  std::optional<std::string> first() const;

 private:
  mutable std::mutex lock_;
  std::optional<std::string> first_;
};

// A chunk of live text: posted without waiting for it; its job's failure goes to `faults` when given. False when
// it was not posted (a modifier stayed held for a minute, or the application is stopping); an empty text posts
// nothing and answers true.
bool live_type(window_shell::WindowShell& shell, const std::string& text,
               std::shared_ptr<LiveFaults> faults = nullptr);

// Posts an empty job and waits for it at most 3 s: the jobs posted before it have run by then.
void wait_for_posted_jobs(window_shell::WindowShell& shell);

// Post one job and wait for it at most 3 s. They must not be called on the main thread.
void type_now(window_shell::WindowShell& shell, const std::string& text);
void backspace_now(window_shell::WindowShell& shell);
void arrow_now(window_shell::WindowShell& shell, bool right, bool shift);

// Jobs that are not waited for: a text typed with `type_unicode`, and `count` clicks of one key.
void post_typing_job(window_shell::WindowShell& shell, std::string text);
void post_key_job(window_shell::WindowShell& shell, key_events::Key key, std::size_t count);

}  // namespace typing
