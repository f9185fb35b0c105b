/*
 * Turns text and single keys into key events, mostly in jobs posted to the main thread that each
 * open their own connection. type_unicode types on a connection it is given, splitting the text at
 * line feeds and leaving each piece to type_segment. The functions ending in _now wait for their
 * job and live_type only for the modifiers; post_typing_job and post_key_job wait for neither, so
 * their callers must check the modifiers first.
 */
#include "dictation/typing.hpp"

#include <future>
#include <memory>
#include <thread>

#include "common/log.hpp"
#include "common/threads.hpp"
#include "common/utf8.hpp"
#include "dictation/ax_text.hpp"
#include "dictation/paste_only_apps.hpp"
#include "platform/input_state.hpp"

namespace typing {
namespace {

using key_events::Connection;
using key_events::Key;
using key_events::Outcome;
using std::chrono::milliseconds;

constexpr milliseconds kReplyWait{3000};
// A live chunk may wait a whole minute for the modifiers; after that it is dropped and live_type
// returns false.
constexpr milliseconds kLiveChunkWait{60000};

// Carriage returns become line feeds (a CR LF pair one line feed).
std::string normalised_line_endings(std::string_view text) {
  if (text.find('\r') == std::string_view::npos) return std::string(text);
  std::string out;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\r') {
      out += '\n';
      if (k + 1 < text.size() && text[k + 1] == '\n') ++k;
    } else {
      out += text[k];
    }
  }
  return out;
}

// One run of text without line feeds: the fast entry (tabs as Tab clicks), or character keys one by one when
// the layer has no fast entry, stopping at the first that fails.
Outcome type_segment(Connection& keys, std::string_view segment) {
  Outcome first;
  std::size_t from = 0;
  auto flush_text = [&](std::size_t to) {
    if (to <= from) return;
    std::string_view run = segment.substr(from, to - from);
    auto entry = keys.text(run);
    // Having no fast entry is not a failure: the run goes character by character. A failing
    // character ends this run only; later tabs and runs are still tried.
    if (!entry.available) {
      for (std::size_t at = 0; at < run.size();) {
        char32_t c = utf8::decode(run, at);
        if (auto failure = keys.character(c)) {
          if (!first) first = failure;
          break;
        }
      }
    } else if (entry.failure && !first) {
      first = entry.failure;
    }
  };
  // k runs one past the end so that the text after the last tab is flushed too; neighbouring tabs
  // give an empty run, which is skipped.
  for (std::size_t k = 0; k <= segment.size(); ++k) {
    if (k == segment.size() || segment[k] == '\t') {
      flush_text(k);
      if (k < segment.size()) {
        if (auto failure = keys.click(Key::Tab); failure && !first) first = failure;
      }
      from = k + 1;
    }
  }
  return first;
}

// Opens a connection on the main thread and runs the keys; a connection that cannot be opened types nothing, a
// crash in the typing code is caught and leaves the application running.
template <typename Keys>
void with_connection(Keys&& keys) {
  try {
    auto opened = key_events::keyboard()->open();
    if (auto* connection = std::get_if<std::unique_ptr<Connection>>(&opened)) keys(**connection);
  } catch (const std::exception& e) {
    vx::log("insert", "a key job failed unexpectedly ({}); the application goes on", e.what());
  } catch (...) {
    vx::log("insert", "a key job failed unexpectedly; the application goes on");
  }
}

// Posts the job and waits for it at most 3 s; the job answers in every case, also after a caught crash.
template <typename Keys>
void post_and_wait(window_shell::WindowShell& shell, Keys keys) {
  if (vx::stopping()) return;  // the main thread, which types, is closing the application
  if (!wait_for_modifiers_released(kModifierWait)) {
    vx::log("insert", "a modifier key stayed held: a key step was skipped");
    return;
  }
  // Shared with the job, which may still run after the wait has timed out: a timeout does not
  // cancel the keys.
  auto done = std::make_shared<std::promise<void>>();
  auto reply = done->get_future();
  shell.post_main([done, keys = std::move(keys)]() mutable {
    with_connection(keys);
    done->set_value();
  });
  reply.wait_for(kReplyWait);
}

}  // namespace

Outcome type_unicode(Connection& keys, std::string_view text) {
  const std::string normalised = normalised_line_endings(text);
  std::string_view rest = normalised;
  Outcome first;
  bool first_segment = true;
  for (;;) {
    std::size_t end = rest.find('\n');
    std::string_view segment = rest.substr(0, end);
    // Each line feed becomes Shift+Return, so two in a row give two of them around an empty
    // segment that types nothing. A failed click is noted without returning, so that Shift is
    // still released.
    if (!first_segment) {
      keys.press(Key::Shift);
      if (auto failure = keys.click(Key::Return); failure && !first) first = failure;
      keys.release(Key::Shift);
    }
    first_segment = false;
    if (!segment.empty()) {
      if (auto failure = type_segment(keys, segment); failure && !first) first = failure;
      keys.close_text();
    }
    if (end == std::string_view::npos) break;
    rest = rest.substr(end + 1);
  }
  return first;
}

bool keys_promise(std::string_view text) {
  auto& keyboard = *key_events::keyboard();
  if (keyboard.on_layout(text)) return true;  // the everyday road: one look at the key map
  // For text off the current layout the keyboard must promise it, and the program in front must
  // not read the key map late; an unknown program passes.
  if (!keyboard.promises(text)) return false;
  const auto pid = ax_text::frontmost_pid();
  return !pid || !paste_only_apps::pid_reads_key_map_late(*pid);
}

bool wait_for_modifiers_released(milliseconds limit) {
  auto state = input_state::input_state();
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Read before the deadline test, so even a zero limit gets one look; shutdown also ends the
    // wait with false.
    if (!(state->modifier_flags() & input_state::kModifierMask)) return true;
    if (std::chrono::steady_clock::now() >= deadline || vx::stopping()) return false;
    std::this_thread::sleep_for(milliseconds(50));
  }
}

void LiveFaults::note(const Outcome& outcome) {
  // Jobs note their outcome on the main thread while another thread may ask for it, hence the
  // lock; only the earliest failure is kept.
  std::lock_guard hold(lock_);
  if (outcome && !first_) first_ = outcome;
}

std::optional<std::string> LiveFaults::first() const {
  std::lock_guard hold(lock_);
  return first_;
}

bool live_type(window_shell::WindowShell& shell, const std::string& text, std::shared_ptr<LiveFaults> faults) {
  if (text.empty()) return true;
  if (vx::stopping()) return false;
  if (!wait_for_modifiers_released(kLiveChunkWait)) {
    vx::log("insert", "a modifier key stayed held: a live chunk of {} bytes was not typed", text.size());
    return false;
  }
  // True means posted, not typed: a typing failure reaches the caller only through faults. The
  // text is copied because the job may outlast the caller's string.
  shell.post_main([text, faults = std::move(faults)] {
    with_connection([&](Connection& keys) {
      Outcome outcome = type_unicode(keys, text);
      if (faults) faults->note(outcome);
    });
  });
  return true;
}

void wait_for_posted_jobs(window_shell::WindowShell& shell) {
  auto done = std::make_shared<std::promise<void>>();
  auto reply = done->get_future();
  // An empty job serves as a marker: once it runs, the jobs posted earlier are done, provided
  // post_main keeps their order. A timeout is not reported.
  shell.post_main([done] { done->set_value(); });
  reply.wait_for(kReplyWait);
}

void type_now(window_shell::WindowShell& shell, const std::string& text) {
  post_and_wait(shell, [text](Connection& keys) { type_unicode(keys, text); });
}

void backspace_now(window_shell::WindowShell& shell) {
  post_and_wait(shell, [](Connection& keys) { keys.click(Key::Backspace); });
}

void arrow_now(window_shell::WindowShell& shell, bool right, bool shift) {
  post_and_wait(shell, [right, shift](Connection& keys) {
    // Shift goes down before the arrow and up after it, so that the arrow extends the selection
    // instead of just moving the caret.
    if (shift) keys.press(Key::Shift);
    keys.click(right ? Key::Right : Key::Left);
    if (shift) keys.release(Key::Shift);
  });
}

void post_typing_job(window_shell::WindowShell& shell, std::string text) {
  shell.post_main([text = std::move(text)] { with_connection([&](Connection& keys) { type_unicode(keys, text); }); });
}

void post_key_job(window_shell::WindowShell& shell, Key key, std::size_t count) {
  if (count == 0) return;
  // All presses share one job and one connection, so no other main-thread job comes between them.
  shell.post_main([key, count] {
    with_connection([&](Connection& keys) {
      for (std::size_t k = 0; k < count; ++k) keys.click(key);
    });
  });
}

}  // namespace typing
