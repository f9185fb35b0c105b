/*
 * Binds the palette's global shortcut, shows and hides the palette window, and delivers a chosen
 * prompt to the application that was in front. Opening remembers a target process and window in
 * shared atomics, and the hide and hand-back steps read them later to return the front. Window
 * steps are posted to the main thread, while `use_prompt` blocks its caller as it waits for an
 * editable field. The order of posts matters: the target is remembered before the palette shows,
 * and the palette is hidden before the front is handed back. The bound shortcut and the state
 * shown in settings sit behind separate mutexes.
 */
#include "library/prompt_palette.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "common/json_read.hpp"
#include "common/failure.hpp"
#include "common/log.hpp"
#include "common/threads.hpp"
#include "common/utf8.hpp"
#include "dictation/focus_services.hpp"
#include "dictation/paste.hpp"
#include "dictation/text_insertion.hpp"
#include "library/prompts.hpp"
#include "platform/window_stack.hpp"
#include "settings/settings.hpp"

namespace prompt_palette {
namespace {

using std::chrono::milliseconds;

std::mutex state_mutex;
ShortcutState state;

void set_state(ShortcutState value) {
  std::lock_guard lock(state_mutex);
  state = std::move(value);
}

// ---- Seams ----

const Seams& seams_of(window_shell::WindowShell& shell) {
  // The defaults serve when no seams are installed. The result is a reference, not a shared owner,
  // so installed seams must stay owned elsewhere for as long as a thread uses them.
  static const Seams real;
  auto installed = shell.managed<Seams>();
  return installed ? *installed : real;
}

void pause(const Seams& seams, milliseconds time) {
  if (seams.sleep) {
    seams.sleep(time);
  } else {
    std::this_thread::sleep_for(time);
  }
}

// ---- The application in front ----

std::string some(std::optional<std::int32_t> pid) { return pid ? fmt::format("Some({})", *pid) : "None"; }

// The front-most normal window of a process; 0 when it has none (or the windows cannot be read).
std::uint64_t front_window_of(std::int32_t pid) {
  // The first match wins, so the result is the front-most window only because the list is read as
  // ordered front to back.
  auto windows = window_stack::window_stack()->windows();
  if (!windows) return 0;
  for (const auto& w : *windows)
    if (w.normal && w.pid == pid) return w.id;
  return 0;
}

bool window_still_belongs_to(std::uint64_t window, std::int32_t pid) {
  // 0 is the stored value for "no window", so it must never count as a match.
  if (window == 0) return false;
  auto windows = window_stack::window_stack()->windows();
  if (!windows) return false;
  return std::any_of(windows->begin(), windows->end(), [&](const auto& w) { return w.id == window && w.pid == pid; });
}

// When this application is the active one while another process's window is on top, the front goes to that
// process, so that the palette floats over it instead of over this application.
void hand_front_to_the_top_window(const char* when) {
  const std::int32_t us = getpid();
  auto owner = focus_services::frontmost_window_owner_pid();
  auto active = focus_services::frontmost_app_pid();
  // Acts only on a mismatch: this process is active, yet the top window belongs to a known other
  // process. If the top window is our own, or its owner is unknown, nothing changes.
  if (active != us || !owner || *owner <= 0 || *owner == us) return;
  bool accepted = focus_services::activate_app_pid(*owner);
  vx::log("palette", "this app was the front app while pid={}'s window was on top; handed the front to it {}: {}",
          *owner, when, accepted);
}

std::string key_diag(bool key) {
  auto front = focus_services::frontmost_app_pid();
  return fmt::format("app_active={} front={} top_window={} web_first={}", front == std::int32_t(getpid()),
                     some(front), some(focus_services::frontmost_window_owner_pid()), key);
}

// Converting a double outside int's range is undefined behaviour, so the limits are checked first:
// 3e9 becomes 2147483647, while 237.6 simply truncates to 237. NaN fails both comparisons and
// therefore needs its own test.
int saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (v <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return int(v);
}

// ---- The steps ----

void elevate_palette_window(window_shell::WindowShell& shell) {
  prepare_palette_window(shell, kLabel);
  shell.focus_window(kLabel, false);
  bool key = shell.window_has_focus(kLabel);
  vx::log("palette", "shown as non-activating panel; key={} ({})", key, key_diag(key));
}

// This desktop draws no frosted backdrop behind a window: the page paints its own solid panel.
void frost_window() {
  static std::atomic<bool> PALETTE_FROSTED{false};
  // `exchange` returns the old value, so the line is logged once per process however often the
  // palette opens.
  if (PALETTE_FROSTED.exchange(true)) return;
  vx::log("palette", "no frosted backdrop on this desktop; the page draws a solid panel");
}

void show_step(window_shell::WindowShell& shell) {
  if (!shell.has_window(kLabel)) {
    vx::log("palette", "window '{}' not found", kLabel);
    return;
  }
  // Each opening starts at the minimum height, whatever height the last one ended with. Placing
  // comes before showing, so the window does not appear at its old place and then jump.
  place_palette(shell, kLabel, kMinHeight);
  shell.emit_to(kLabel, "palette-shown", nullptr);
  shell.show_window(kLabel, false);
  PALETTE_VISIBLE = true;
  elevate_palette_window(shell);
  frost_window();
}

void hide_step(window_shell::WindowShell& shell) {
  bool held = false;
  if (shell.has_window(kLabel)) {
    // Read before hiding, because a hidden window can no longer tell whether it held the keyboard.
    held = shell.window_has_focus(kLabel);
    shell.hide_window(kLabel);
  }
  PALETTE_VISIBLE = false;
  // `exchange` also clears the flag, so an escalation in this opening cannot make a later, plain
  // one hand the front back. The two branches exclude each other, so this step activates the
  // target at most once.
  if (PALETTE_ESCALATED.exchange(false)) {
    vx::log("palette", "closing after an escalated open; handing the front back");
    hand_front_back();
  } else if (held) {
    vx::log("palette", "closing while it held the keyboard; handing the front back");
    hand_front_back();
  }
}

// Sleeps on its own thread so that the main thread stays free, and posts the actual window work.
// The posted steps hold the shell by reference, so the shell must outlive both of them.
void reassert_thread(window_shell::WindowShell& shell) {
  const Seams& seams = seams_of(shell);
  pause(seams, milliseconds(90));
  shell.post_main([&shell] { reassert_palette_key(shell, kLabel, false); });
  pause(seams, milliseconds(300));
  shell.post_main([&shell] { reassert_palette_key(shell, kLabel, true); });
}

}  // namespace

// ---- The shortcut ----

std::string palette_hotkey_label(const std::string& id) {
  for (const auto& choice : PALETTE_HOTKEYS)
    if (id == choice.id) return choice.label;
  return "Off";
}

// Callers must hold the record's own mutex while they touch the shortcut; the reference alone
// gives no protection.
ShortcutRecord& palette_shortcut_key() {
  static ShortcutRecord record;
  return record;
}

ShortcutState palette_shortcut_state() {
  // The copy is made under the lock, so label and flag always come from the same `set_state` call.
  std::lock_guard lock(state_mutex);
  return state;
}

std::optional<window_shell::Shortcut> shortcut_of(const std::string& choice) {
  using namespace window_shell::modifiers;
  if (choice == "alt+p") return window_shell::make_shortcut(kAlt, 'p');
  if (choice == "alt+space") return window_shell::make_shortcut(kAlt, ' ');
  if (choice == "ctrl+space") return window_shell::make_shortcut(kControl, ' ');
  if (choice == "ctrl+grave") return window_shell::make_shortcut(kControl, '`');
  return std::nullopt;
}

bool apply_palette_hotkey(window_shell::WindowShell& shell, const std::string& choice) {
  std::optional<window_shell::Shortcut> previous;
  {
    auto& record = palette_shortcut_key();
    std::lock_guard lock(record.mutex);
    // Takes the old shortcut out and leaves the record empty under the lock, which is released
    // before the shell is called. If registration is refused below, the record is already correct:
    // nothing is bound.
    previous = std::exchange(record.shortcut, std::nullopt);
  }
  if (previous) shell.unregister_shortcut(*previous);
  auto shortcut = shortcut_of(choice);
  if (!shortcut) {
    set_state({"Off", false});
    return true;
  }
  if (auto refused = shell.register_shortcut(*shortcut)) {
    vx::log("palette", "the OS refused \"{}\": {}", choice, *refused);
    set_state({palette_hotkey_label(choice), false});  // the shortcut bound before is gone: the screen must not show it
    return false;
  }
  {
    auto& record = palette_shortcut_key();
    std::lock_guard lock(record.mutex);
    record.shortcut = shortcut;
  }
  set_state({palette_hotkey_label(choice), true});
  vx::log("palette", "shortcut bound to \"{}\"", choice);
  return true;
}

// The id comes from the stored settings, but the label and flag come from the live state. After a
// refused choice the id and label name that choice while `registered` is false.
vx::json get_palette_hotkey() {
  vx::json choices = vx::json::array();
  for (const auto& choice : PALETTE_HOTKEYS) choices.push_back({{"id", choice.id}, {"label", choice.label}});
  auto now = palette_shortcut_state();
  return {{"choices", choices},
          {"id", settings::load_settings().palette_hotkey},
          {"label", now.label},
          {"registered", now.registered}};
}

std::optional<std::string> set_palette_hotkey(window_shell::WindowShell& shell, const std::string& hotkey) {
  // Checked against the offered list rather than `shortcut_of`, so "ctrl+grave" is turned down
  // here although it has keys.
  bool offered = std::any_of(PALETTE_HOTKEYS.begin(), PALETTE_HOTKEYS.end(),
                             [&](const HotkeyChoice& choice) { return hotkey == choice.id; });
  if (!offered) return "Unknown shortcut " + json_read::quoted_part(hotkey) + ".";
  // Storing comes first: if it fails, the shortcut in force is left untouched.
  if (auto error = settings::update([&](settings::AppSettings& record) { record.palette_hotkey = hotkey; }))
    return error;
  if (!apply_palette_hotkey(shell, hotkey))
    return palette_hotkey_label(hotkey) +
           " is already taken by another program, so it could not be bound. Pick another one.";
  return std::nullopt;
}

// ---- The window ----

void install_seams(window_shell::WindowShell& shell, std::shared_ptr<Seams> seams) { shell.manage(std::move(seams)); }

void open_prompt_palette(window_shell::WindowShell& shell) {
  // Must be posted before the show step. Once the palette is up it may itself be the active
  // window, and the real target could no longer be read.
  shell.post_main([] { remember_palette_target(); });
  show_prompt_palette_impl(shell);
}

void remember_palette_target() {
  const std::int32_t us = getpid();
  auto owner = focus_services::frontmost_window_owner_pid();
  auto active = focus_services::frontmost_app_pid();
  std::int32_t target = 0;
  // The owner of the top window is preferred over the active application; the latter counts only
  // when the top window is ours or unknown. If both are ours or unknown, the target stays 0, which
  // means there is nothing to hand back to.
  if (owner && *owner != us) {
    target = *owner;
  } else if (active && *active != us) {
    target = *active;
  }
  PALETTE_TARGET_PID = target;
  PALETTE_TARGET_WINDOW = target ? front_window_of(target) : 0;
  hand_front_to_the_top_window("before the card is shown");
  if (target) {
    vx::log("palette", "target app is pid={} (window owner {}, active {})", target, some(owner), some(active));
  } else {
    vx::log("palette", "no target app in front (window owner {}, active {}, us {}); a prompt will be copied",
            some(owner), some(active), us);
  }
}

void show_prompt_palette_impl(window_shell::WindowShell& shell) {
  shell.post_main([&shell] { show_step(shell); });
  const Seams& seams = seams_of(shell);
  try {
    if (seams.spawn) {
      seams.spawn([&shell] { reassert_thread(shell); });
    } else {
      vx::spawn_background("palette-keys", [&shell] { reassert_thread(shell); });
    }
  } catch (const std::exception& e) {
    // The palette is shown all the same; only the later requests for the keyboard are lost.
    vx::log("palette", "the keyboard re-assert thread could not start: {}", e.what());
  }
}

void hide_prompt_palette_impl(window_shell::WindowShell& shell) {
  shell.post_main([&shell] { hide_step(shell); });
}

void set_palette_height(window_shell::WindowShell& shell, double height) {
  // `std::clamp` would let NaN through, since its comparisons with NaN are false, so non-finite
  // heights stop here.
  if (!std::isfinite(height)) return;
  double clamped = std::clamp(height, kMinHeight, kMaxHeight);
  // The height is captured by value because this function has returned by the time the step runs.
  // The window is looked up inside the step for the same reason.
  shell.post_main([&shell, clamped] {
    if (shell.has_window(kLabel)) place_palette(shell, kLabel, clamped);
  });
}

void post_hand_back(window_shell::WindowShell& shell) {
  shell.post_main([] { hand_front_back(); });
}

void prepare_palette_window(window_shell::WindowShell& shell, const std::string& label) {
  shell.set_window_level(label, kPaletteLevel);
  shell.set_all_workspaces(label, true);
}

void reassert_palette_key(window_shell::WindowShell& shell, const std::string& label, bool escalate) {
  // The palette may have closed between the post and this step; asking then would pull the
  // keyboard away from the application the person has returned to.
  if (!shell.has_window(label) || !shell.window_visible(label)) return;
  if (shell.window_has_focus(label)) return;
  hand_front_to_the_top_window("while the card was waiting for the keyboard");
  shell.focus_window(label, false);
  bool key = shell.window_has_focus(label);
  // The first pass ends here even without the keyboard; only the escalating pass goes on to
  // activation.
  if (key || !escalate) {
    vx::log("palette", "was not key after showing; re-asserted, key={} ({})", key, key_diag(key));
    return;
  }
  shell.focus_window(label, true);
  // Set whether or not the activation brings the keyboard, since the request alone may have taken
  // the front from the target. `hide_step` relies on it to give the front back.
  PALETTE_ESCALATED = true;
  key = shell.window_has_focus(label);
  vx::log("palette", "still not key; activated this app, key={} ({})", key, key_diag(key));
}

void hand_front_back() {
  // The target is not cleared after use, so a second hand-back in the same opening, as
  // `give_prompt` may cause, activates the same process again.
  const std::int32_t pid = PALETTE_TARGET_PID;
  if (pid == 0 || !window_still_belongs_to(PALETTE_TARGET_WINDOW, pid)) {
    vx::log("palette", "nothing remembered to restore");
    return;
  }
  vx::log("palette", "handed the front back to pid={}: {}", pid, focus_services::activate_app_pid(pid));
}

void place_palette(window_shell::WindowShell& shell, const std::string& label, double height) {
  auto monitor = shell.primary_monitor();
  if (!monitor || monitor->scale <= 0) return;
  // Monitor sizes and the position are in pixels, while the window size is in logical points,
  // hence the factor. At 3840x2160 with scale 2, x is (3840 - 1360) / 2 = 1240 and y is 475. On a
  // 500-pixel-high screen at scale 1, a height of 430 gives min(110, 70), so y is 70.
  const double f = monitor->scale;
  const double x = std::max((monitor->width - kWidth * f) / 2, 0.0);
  const double y = std::min(0.22 * monitor->height, std::max(monitor->height - height * f, 0.0));
  const window_shell::Point at{saturate(x), saturate(y)};
  auto size = shell.window_size(label);
  auto position = shell.window_position(label);
  // Within half a point of where it is already: leave it, so that re-renders of the page do not move it.
  if (size && position && *position == at && std::abs(size->height - height) < 0.5 && size->width == kWidth) return;
  shell.set_window_size(label, {kWidth, height});
  shell.set_window_position(label, at);
}

// ---- Using a prompt ----

namespace {
std::string give_prompt(window_shell::WindowShell& shell, std::int64_t id, const std::string& mode,
                        const std::string& body) {
  // Copying returns at once and leaves the palette as it is; any other mode is treated as an
  // insertion.
  if (mode == "copy") {
    paste::copy_to_clipboard(body);
    return "copied";
  }
  hide_prompt_palette_impl(shell);
  // Posted as well because the hide step hands the front back only if the palette held the
  // keyboard or had escalated.
  post_hand_back(shell);
  const bool electron_focus = settings::load_settings().electron_focus;

  const Seams& seams = seams_of(shell);
  const auto started = seams.now();
  auto last = ax_text::FocusProbe::NotEditable;
  int polls = 0;
  auto elapsed = [&] { return std::chrono::duration_cast<milliseconds>(seams.now() - started); };
  // The limit is tested before each sleep, so the last probe can fall after it. With instant
  // probes they come at 120, 190 and so on to 1380 ms, and a twentieth at 1450 ms ends the wait.
  while (elapsed() < kGiveUpAfter) {
    pause(seams, polls == 0 ? kFirstProbe : kProbeEvery);
    last = seams.probe ? seams.probe(electron_focus) : ax_text::probe_focused_text_target(electron_focus);
    ++polls;
    // Any answer but `NotEditable` ends the wait and leads to a paste, not only a definite text
    // field.
    if (last != ax_text::FocusProbe::NotEditable) break;
  }
  vx::log("prompts", "target check: {} after {} poll(s), {}ms", ax_text::name(last), polls, elapsed().count());

  const std::size_t chars = utf8::length(body);
  if (last == ax_text::FocusProbe::NotEditable) {
    paste::copy_to_clipboard(body);
    vx::log("prompts", "nothing editable in front; copied {} chars instead", chars);
    return "copied";
  }
  if (auto failure = paste::paste_text(shell, body)) {
    vx::log("prompts", "paste failed ({}); typing prompt {} instead", *failure, id);
    text_insertion::insert_text(shell, body);
  } else {
    vx::log("prompts", "pasted prompt {} ({} chars)", id, chars);
  }
  return "inserted";
}
}  // namespace

std::string use_prompt(window_shell::WindowShell& shell, std::int64_t id, const std::string& mode) {
  auto db = prompts::open_prompts_db();
  // The body is fetched before `give_prompt` starts, so a prompt that cannot be read throws while
  // the palette is still open and the clipboard unchanged.
  const std::string given = give_prompt(shell, id, mode, prompts::body_for_use(db.get(), id));
  // Counted only once the prompt was given: a use that was refused changes no row of the person's.
  prompts::count_use(db.get(), id);
  return given;
}

}  // namespace prompt_palette
