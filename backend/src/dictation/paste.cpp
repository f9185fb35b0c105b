#include "dictation/paste.hpp"

#include <algorithm>
#include <cctype>
#include <atomic>
#include <future>
#include <thread>

#include "common/log.hpp"
#include "common/threads.hpp"
#include "common/utf8.hpp"
#include "dictation/ax_text.hpp"
#include "dictation/paste_only_apps.hpp"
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
constexpr milliseconds kSettleLongest{3000};
// How many times the text is put on the clipboard when another program took it over before the key.
constexpr int kPlaceAttempts = 3;
// How often a wait for the main thread looks whether the application's stop has begun.
constexpr milliseconds kStopCheck{20};

// The windows that do not paste on Control+V, by the family their WM_CLASS instance or class name belongs to
// (compared without case): the xterm and rxvt families paste the primary selection on Shift+Insert, the others the
// clipboard on Control+Shift+V. A terminal built on the VTE widget is told by the widget's library in its process
// (lxterminal, terminator, MATE's, Tilix, Guake, Tilda …), whatever its name. A program that pastes on neither key
// gets no key at all.
struct Family {
  const char* name;
  bool suffix;  // any name that ends so ("urxvt", "URxvt", "mrxvt")
  PasteRoad road;
};
constexpr PasteRoad kShiftInsert{PasteKey::ShiftInsert, true};
constexpr PasteRoad kControlShiftV{PasteKey::ControlShiftV, false};
constexpr Family kFamilies[] = {
    {"xterm", false, kShiftInsert},
    {"uxterm", false, kShiftInsert},
    {"rxvt", true, kShiftInsert},
    {"kitty", false, kControlShiftV},
    {"alacritty", false, kControlShiftV},
    {"konsole", false, kControlShiftV},
    {"gnome-terminal", false, kControlShiftV},
    {"gnome-terminal-server", false, kControlShiftV},
    {"xfce4-terminal", false, kControlShiftV},
    // X's console log: a window that shows the system's messages and takes no input.
    {"xconsole", false, {PasteKey::None, false}},
};
constexpr const char* kVteLibrary = "libvte";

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

template <typename Reply>
struct MainJob {
  std::atomic<int> phase{kPending};
  std::promise<Reply> reply;
};
using JobOne = MainJob<JobOneReply>;

// Waits for a main-thread job's reply, at most kReplyWait, and no longer once the application's stop has begun:
// the stop holds the main thread while it waits for the workers, so a job posted then would never run. True when
// the job was taken back before it started (it will not run); false when its reply is there.
template <typename Reply>
bool taken_back(MainJob<Reply>& job, std::future<Reply>& reply) {
  const auto deadline = steady_clock::now() + kReplyWait;
  while (reply.wait_for(kStopCheck) != std::future_status::ready) {
    if (!vx::stopping() && steady_clock::now() < deadline) continue;
    int expected = kPending;
    if (job.phase.compare_exchange_strong(expected, kAbandoned)) return true;
    reply.wait();  // already running: its outcome stands
    return false;
  }
  return false;
}

void let_others_read(const std::vector<Placed>& placed) {
  for (const auto& one : placed) one.board->let_others_read();
}

// Every selection's contents are saved before any is replaced: contents that could not be saved whole are not
// replaced at all, since putting back less would lose them. When the text is put there again (`earlier` the first
// time's), a selection that now offers the text itself, a clipboard tool's copy of it, keeps the contents saved
// the first time.
JobOneReply place(const std::string& text, PasteRoad road, const std::vector<Placed>& earlier) {
  std::vector<Placed> placed{{clipboard::clipboard()}};
  if (road.primary_too) placed.push_back({clipboard::primary()});
  for (std::size_t k = 0; k < placed.size(); ++k) {
    auto& one = placed[k];
    if (!one.board->available()) return std::string("no general pasteboard");
    if (k < earlier.size() && one.board->text() == text) {
      one.snapshot = earlier[k].snapshot;
      continue;
    }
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
  return placed;
}

bool all_still_ours(const std::vector<Placed>& placed) {
  return std::ranges::all_of(placed, [](const Placed& one) { return one.board->change_count() == one.change; });
}

// The key is pressed only while every selection holds the text: a program that took one over in between (a
// clipboard history late with the contents put back after the last paste) would answer the program in front with
// the person's own contents. Its contents are then the ones saved, and the text is put there again; the requests
// of other programs wait on until the paste lets go.
JobOneReply place_and_press(const std::string& text, PasteRoad road) {
  std::vector<Placed> earlier;
  for (int attempt = 1;; ++attempt) {
    auto placed_or_failure = place(text, road, earlier);
    if (std::holds_alternative<std::string>(placed_or_failure)) {
      let_others_read(earlier);
      return placed_or_failure;
    }
    const auto& placed = std::get<std::vector<Placed>>(placed_or_failure);
    if (!all_still_ours(placed)) {
      earlier = placed;
      if (attempt < kPlaceAttempts) continue;
      let_others_read(placed);
      return std::string("another program kept taking the clipboard");
    }
    if (auto failure = press_paste(road.key)) {
      let_others_read(placed);
      return *failure;
    }
    return placed_or_failure;
  }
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

std::vector<std::string> restore_each(const std::vector<Placed>& placed, const std::string& text) {
  std::vector<std::string> each;
  for (const auto& one : placed) each.push_back(restore_if_unchanged(one, text));
  return each;
}

// Job 2: the restore, on the main thread. Once the application's stop has begun, a restore that has not started
// runs here instead (the clipboard serves from a thread of its own): the text is in the field, and the delivery
// goes on to save it to History before the stop's own wait runs out.
std::vector<std::string> restore_on_main(window_shell::WindowShell& shell, const std::vector<Placed>& placed,
                                         const std::string& text) {
  auto job = std::make_shared<MainJob<std::vector<std::string>>>();
  auto sentences = job->reply.get_future();
  shell.post_main([job, placed, text] {
    int expected = kPending;
    if (!job->phase.compare_exchange_strong(expected, kRunning)) return;
    job->reply.set_value(restore_each(placed, text));
  });
  if (!taken_back(*job, sentences)) return sentences.get();
  if (vx::stopping()) return restore_each(placed, text);
  return {"restore did not report back"};
}

}  // namespace

static bool family_name(std::string_view name, const Family& family) {
  if (!family.suffix) return same_name(name, family.name);
  const std::string_view end(family.name);
  return name.size() >= end.size() && same_name(name.substr(name.size() - end.size()), end);
}

PasteRoad paste_road_for(const Program& program) {
  if (program.window) {
    for (const auto& family : kFamilies)
      if (family_name(program.window->instance, family) || family_name(program.window->name, family))
        return family.road;
  }
  if (program.vte) return kControlShiftV;
  return {};
}

Program program_in_front() {
  Program program{window_stack::window_stack()->focused_class()};
  if (auto pid = ax_text::frontmost_pid()) program.vte = paste_only_apps::pid_uses_library(*pid, kVteLibrary);
  return program;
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
  const PasteRoad road = paste_road_for(program_in_front());
  if (road.key == PasteKey::None) return {std::string(kTakesNoPasteSentence)};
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
  if (taken_back(*job, reply))
    return {std::string(vx::stopping() ? "Voxmere is closing" : "the main thread did not answer")};
  JobOneReply placed_or_failure = reply.get();
  if (auto* failure = std::get_if<std::string>(&placed_or_failure)) return {*failure};
  const std::vector<Placed> placed = std::get<std::vector<Placed>>(std::move(placed_or_failure));

  std::vector<std::string> outcomes;
  const bool taken = wait_until_taken(placed);
  // The field has read the key or never will: the person's layouts are theirs again.
  key_events::keyboard()->give_back_lent_keys();
  bool left_on_clipboard = false;
  if (!taken) {
    left_on_clipboard = still_offered(placed.front(), text);
    outcomes.push_back(left_on_clipboard ? "the pasted text was not taken; left on the clipboard"
                                         : "the pasted text was not taken; the clipboard changed meanwhile");
  } else {
    outcomes = restore_on_main(shell, placed, text);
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
