#include "dictation/paste.hpp"

#include <atomic>
#include <future>
#include <thread>

#include "common/log.hpp"
#include "common/utf8.hpp"
#include "dictation/typing.hpp"
#include "platform/clipboard.hpp"

namespace paste {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr milliseconds kReplyWait{3000};
constexpr milliseconds kLeastWait{400};
constexpr milliseconds kLongestWait{3000};

struct Placed {
  clipboard::Snapshot snapshot;
  std::int64_t change = 0;
};
using JobOneReply = std::variant<Placed, std::string>;

// Whether job 1 may still run: the caller abandons it only while it is pending.
enum Phase { kPending, kRunning, kAbandoned };

struct JobOne {
  std::atomic<int> phase{kPending};
  std::promise<JobOneReply> reply;
};

JobOneReply place_and_press(const std::string& text) {
  auto board = clipboard::clipboard();
  if (!board->available()) return std::string("no general pasteboard");
  Placed placed;
  // Contents that could not be saved whole are not replaced: putting back less would lose them.
  auto saved = board->whole_snapshot();
  if (auto* unsaved = std::get_if<std::string>(&saved)) return *unsaved;
  placed.snapshot = std::get<clipboard::Snapshot>(std::move(saved));
  auto set = board->set_text(text, true);
  if (auto* failure = std::get_if<std::string>(&set)) return *failure;
  placed.change = std::get<std::int64_t>(set);
  if (auto failure = press_paste()) return *failure;
  return placed;
}

// Sleeps until the text was handed to a program (at least 400 ms, at most 3 s) or the clipboard changed.
bool wait_until_taken(std::int64_t change) {
  auto board = clipboard::clipboard();
  auto start = steady_clock::now();
  std::this_thread::sleep_for(kLeastWait);
  for (;;) {
    if (board->change_count() != change) return true;  // job 2 says so
    if (board->times_served(change) > 0) return true;
    if (steady_clock::now() - start >= kLongestWait) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
}

std::string restore_if_unchanged(const Placed& placed) {
  auto board = clipboard::clipboard();
  if (!board->available()) return "clipboard unavailable for the restore";
  if (board->change_count() != placed.change) return "clipboard changed meanwhile; left alone";
  if (board->restore(placed.snapshot)) return "previous contents could not be restored";
  return "previous contents restored";
}

}  // namespace

key_events::Outcome press_paste() {
  auto opened = key_events::keyboard()->open();
  if (auto* why = std::get_if<std::string>(&opened)) return *why;
  auto& keys = *std::get<std::unique_ptr<key_events::Connection>>(opened);
  if (auto failure = keys.press(key_events::Key::Command)) return failure;
  key_events::Outcome result = keys.character(U'v');
  if (result) result = keys.click_code(9);
  if (auto failure = keys.release(key_events::Key::Command); failure && !result) result = failure;
  return result;
}

std::optional<std::string> paste_text(window_shell::WindowShell& shell, const std::string& text) {
  return paste_and_see(shell, text).failure;
}

Pasted paste_and_see(window_shell::WindowShell& shell, const std::string& text) {
  if (!typing::wait_for_modifiers_released(typing::kModifierWait)) return {std::string("a modifier key is held down")};
  auto job = std::make_shared<JobOne>();
  auto reply = job->reply.get_future();
  shell.post_main([job, text] {
    int expected = kPending;
    if (!job->phase.compare_exchange_strong(expected, kRunning)) return;  // its caller gave up
    JobOneReply outcome;
    try {
      outcome = place_and_press(text);
    } catch (...) {
      outcome = std::string("the paste failed unexpectedly");
    }
    job->reply.set_value(std::move(outcome));
  });
  if (reply.wait_for(kReplyWait) != std::future_status::ready) {
    int expected = kPending;
    if (job->phase.compare_exchange_strong(expected, kAbandoned)) return {std::string("the main thread did not answer")};
    reply.wait();  // already running: its outcome stands
  }
  JobOneReply placed_or_failure = reply.get();
  if (auto* failure = std::get_if<std::string>(&placed_or_failure)) return {*failure};
  Placed placed = std::get<Placed>(std::move(placed_or_failure));

  std::string outcome;
  const bool taken = wait_until_taken(placed.change);
  if (!taken) {
    outcome = "the pasted text was not taken; left on the clipboard";
  } else {
    auto restored = std::make_shared<std::promise<std::string>>();
    auto sentence = restored->get_future();
    shell.post_main([restored, placed] { restored->set_value(restore_if_unchanged(placed)); });
    outcome = sentence.wait_for(kReplyWait) == std::future_status::ready ? sentence.get() : "restore did not report back";
  }
  vx::log("paste", "{} chars via the clipboard; {} item(s) were on it; {}", utf8::length(text), placed.snapshot.size(),
          outcome);
  return {std::nullopt, taken};
}

void copy_to_clipboard(const std::string& text) {
  auto set = clipboard::clipboard()->set_text(text, false);
  if (auto* failure = std::get_if<std::string>(&set)) vx::log("paste", "copy failed: {}", *failure);
}

}  // namespace paste
