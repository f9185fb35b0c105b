#include "dictation/paste.hpp"

#include <algorithm>
#include <cctype>
#include <atomic>
#include <future>
#include <thread>

#include "common/log.hpp"
#include "common/utf8.hpp"
#include "dictation/typing.hpp"
#include "platform/clipboard.hpp"

namespace paste {
namespace {

using key_events::Key;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr milliseconds kReplyWait{3000};
constexpr milliseconds kLeastWait{400};
constexpr milliseconds kLongestWait{3000};
constexpr milliseconds kSettleLongest{2000};

// The terminals this desktop knows, by their WM_CLASS instance or class name (compared without case).
struct Terminal {
  const char* program;
  PasteRoad road;
};
constexpr Terminal kTerminals[] = {
    {"xterm", {PasteKey::ShiftInsert, true}},
    {"uxterm", {PasteKey::ShiftInsert, true}},
    {"gnome-terminal", {PasteKey::ControlShiftV, false}},
    {"gnome-terminal-server", {PasteKey::ControlShiftV, false}},
    {"konsole", {PasteKey::ControlShiftV, false}},
    {"xfce4-terminal", {PasteKey::ControlShiftV, false}},
};

bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// One selection that holds the pasted text: what it held before, and the change that holds while it holds ours.
struct Placed {
  std::shared_ptr<clipboard::Clipboard> board;
  clipboard::Snapshot snapshot;
  std::int64_t change = 0;
};
using JobOneReply = std::variant<std::vector<Placed>, std::string>;

// Whether job 1 may still run: the caller abandons it only while it is pending.
enum Phase { kPending, kRunning, kAbandoned };

struct JobOne {
  std::atomic<int> phase{kPending};
  std::promise<JobOneReply> reply;
};

void let_others_read(const std::vector<Placed>& placed) {
  for (const auto& one : placed) one.board->let_others_read();
}

// Every selection's contents are saved before any is replaced: contents that could not be saved whole are not
// replaced at all, since putting back less would lose them.
JobOneReply place_and_press(const std::string& text, PasteRoad road) {
  std::vector<Placed> placed{{clipboard::clipboard()}};
  if (road.primary_too) placed.push_back({clipboard::primary()});
  for (auto& one : placed) {
    if (!one.board->available()) return std::string("no general pasteboard");
    auto saved = one.board->whole_snapshot();
    if (auto* unsaved = std::get_if<std::string>(&saved)) return *unsaved;
    one.snapshot = std::get<clipboard::Snapshot>(std::move(saved));
  }
  std::vector<Placed> set;
  for (auto& one : placed) {
    auto change = one.board->set_text(text, true);
    if (auto* failure = std::get_if<std::string>(&change)) {
      let_others_read(set);
      return *failure;
    }
    one.change = std::get<std::int64_t>(change);
    set.push_back(one);
  }
  if (auto failure = press_paste(road.key)) {
    let_others_read(placed);
    return *failure;
  }
  return placed;
}

// Sleeps until the program in front asked for the text (at least 400 ms, at most 3 s): a change of the
// clipboard's owner is no sign of it, as a clipboard tool takes over every copy.
bool wait_until_taken(const std::vector<Placed>& placed) {
  auto start = steady_clock::now();
  std::this_thread::sleep_for(kLeastWait);
  for (;;) {
    for (const auto& one : placed)
      if (one.board->times_served(one.change) > 0) return true;
    if (steady_clock::now() - start >= kLongestWait) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
}

// Whether the selection still offers the pasted text: ours, or a clipboard tool's copy of it.
bool still_offered(const Placed& placed, const std::string& text) {
  return placed.board->change_count() == placed.change || placed.board->text() == text;
}

// A clipboard tool's copy of the pasted text is still the pasted text, not something the person copied.
std::string restore_if_unchanged(const Placed& placed, const std::string& text) {
  auto& board = *placed.board;
  if (!board.available()) return "clipboard unavailable for the restore";
  if (!still_offered(placed, text)) return "clipboard changed meanwhile; left alone";
  if (board.restore(placed.snapshot)) return "previous contents could not be restored";
  return "previous contents restored";
}

}  // namespace

PasteRoad paste_road_for(const std::optional<window_stack::WindowClass>& program) {
  if (!program) return {};
  for (const auto& terminal : kTerminals) {
    if (same_name(program->instance, terminal.program) || same_name(program->name, terminal.program))
      return terminal.road;
  }
  return {};
}

key_events::Outcome press_paste(PasteKey key) {
  auto opened = key_events::keyboard()->open();
  if (auto* why = std::get_if<std::string>(&opened)) return *why;
  auto& keys = *std::get<std::unique_ptr<key_events::Connection>>(opened);
  std::vector<Key> modifiers;
  if (key != PasteKey::ShiftInsert) modifiers.push_back(Key::Command);
  if (key != PasteKey::ControlV) modifiers.push_back(Key::Shift);
  std::vector<Key> held;
  key_events::Outcome result;
  for (Key modifier : modifiers) {
    result = keys.press(modifier);
    if (result) break;
    held.push_back(modifier);
  }
  if (!result) {
    if (key == PasteKey::ShiftInsert) {
      result = keys.click(Key::Insert);
    } else {
      result = keys.character(U'v');
      if (result) result = keys.click_code(9);
    }
  }
  for (auto it = held.rbegin(); it != held.rend(); ++it)
    if (auto failure = keys.release(*it); failure && !result) result = failure;
  return result;
}

std::optional<std::string> paste_text(window_shell::WindowShell& shell, const std::string& text) {
  return paste_and_see(shell, text).failure;
}

Pasted paste_and_see(window_shell::WindowShell& shell, const std::string& text) {
  if (!typing::wait_for_modifiers_released(typing::kModifierWait)) return {std::string("a modifier key is held down")};
  const PasteRoad road = paste_road_for(window_stack::window_stack()->focused_class());
  clipboard::clipboard()->settle(kSettleLongest);
  if (road.primary_too) clipboard::primary()->settle(kSettleLongest);
  auto job = std::make_shared<JobOne>();
  auto reply = job->reply.get_future();
  shell.post_main([job, text, road] {
    int expected = kPending;
    if (!job->phase.compare_exchange_strong(expected, kRunning)) return;  // its caller gave up
    JobOneReply outcome;
    try {
      outcome = place_and_press(text, road);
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
  const std::vector<Placed> placed = std::get<std::vector<Placed>>(std::move(placed_or_failure));

  std::vector<std::string> outcomes;
  const bool taken = wait_until_taken(placed);
  bool left_on_clipboard = false;
  if (!taken) {
    left_on_clipboard = still_offered(placed.front(), text);
    outcomes.push_back(left_on_clipboard ? "the pasted text was not taken; left on the clipboard"
                                         : "the pasted text was not taken; the clipboard changed meanwhile");
  } else {
    auto restored = std::make_shared<std::promise<std::vector<std::string>>>();
    auto sentences = restored->get_future();
    shell.post_main([restored, placed, text] {
      std::vector<std::string> each;
      for (const auto& one : placed) each.push_back(restore_if_unchanged(one, text));
      restored->set_value(std::move(each));
    });
    if (sentences.wait_for(kReplyWait) == std::future_status::ready) outcomes = sentences.get();
    else outcomes.push_back("restore did not report back");
  }
  let_others_read(placed);
  std::string outcome = outcomes.front();
  if (placed.size() > 1 && outcomes.size() > 1) outcome += "; the primary selection: " + outcomes[1];
  vx::log("paste", "{} chars via the clipboard; {} item(s) were on it; {}", utf8::length(text),
          placed.front().snapshot.size(), outcome);
  return {std::nullopt, taken, left_on_clipboard};
}

void copy_to_clipboard(const std::string& text) {
  auto set = clipboard::clipboard()->set_text(text, false);
  if (auto* failure = std::get_if<std::string>(&set)) vx::log("paste", "copy failed: {}", *failure);
}

}  // namespace paste
