/*
 * Turns the stored shortcut choice into the key that starts a dictation and the label shown for
 * it. A change is saved in the settings first, then applied to the shared trigger and label, and
 * last shown in the tray. Readers get copies of the shared values, taken under a lock. It also
 * asks the system what its Fn key is set to do.
 */
#include "dictation/shortcut_choice.hpp"

#include <mutex>

#include "common/json_read.hpp"
#include "common/log.hpp"
#include "common/utf8.hpp"
#include "settings/settings.hpp"

namespace shortcut_choice {
namespace {

// The program that reads the system's keyboard preferences, where the system has it.
constexpr const char* kDefaultsProgram = "/usr/bin/defaults";

// The label record and the trigger have separate mutexes and are set one after the other, so a
// reader of both may briefly see the new trigger with the old label.
std::mutex active_mutex;
ActiveShortcut active;
std::mutex single_mutex;
std::optional<SingleKey> single;

std::string describe(const std::optional<SingleKey>& key) {
  if (!key) return "none";
  return "key " + std::to_string(key->key_code) + " (" + key->keysym + ")";
}

}  // namespace

std::string mac_hotkey_label(const std::string& choice) {
  if (choice == "fn") return "Fn";
  if (choice == "cmd+shift+d") return "Super+Shift+D";
  if (choice == "right_cmd") return "Right Super";
  if (choice == "right_option") return "Right Alt";
  if (choice == "right_shift") return "Right Shift";
  return choice;
}

// The combination is named separately because it has no single keysym; the other choices are
// exactly those keysym_of knows.
bool is_choice(const std::string& choice) { return choice == "cmd+shift+d" || keysym_of(choice).has_value(); }

std::optional<std::string> keysym_of(const std::string& choice) {
  if (choice == "fn") return "XF86WakeUp";
  if (choice == "right_cmd") return "Super_R";
  if (choice == "right_option") return "Alt_R";
  if (choice == "right_shift") return "Shift_R";
  return std::nullopt;
}

std::string tray_tooltip(const std::string& shortcut_label) {
  if (shortcut_label.empty()) return "Voxmere";
  return "Voxmere: hold " + shortcut_label + " to dictate";
}

void set_active_shortcut(ActiveShortcut value) {
  std::lock_guard lock(active_mutex);
  active = std::move(value);
}

ActiveShortcut active_shortcut() {
  std::lock_guard lock(active_mutex);
  return active;
}

// Nothing means that no single key starts a dictation: the combination is chosen, the keyboard
// lacks the key, or no choice was applied yet.
std::optional<SingleKey> single_key_trigger() {
  std::lock_guard lock(single_mutex);
  return single;
}

// Does not check the choice; an unknown one clears the trigger and is used as its own label.
void apply_hotkey_choice(window_shell::WindowShell& shell, const std::string& choice) {
  std::optional<SingleKey> key;
  bool registered = true;
  if (auto keysym = keysym_of(choice)) {
    if (auto code = shell.key_code_of(*keysym)) {
      key = SingleKey{*code, *keysym};
    } else {
      // `key` stays empty here just as for the combination, so this flag is what tells a missing
      // key from a choice that needs none.
      registered = false;
      vx::log("hotkey", "this keyboard has no {} key, so \"{}\" cannot start a dictation", *keysym, choice);
    }
  }
  {
    std::lock_guard lock(single_mutex);
    single = key;
    vx::log("hotkey", "single-key trigger set to \"{}\" -> {}", choice, describe(single));
  }
  set_active_shortcut({mac_hotkey_label(choice), registered});
}

std::string get_hotkey() { return settings::load_settings().hotkey; }

std::optional<std::string> set_hotkey(window_shell::WindowShell& shell, const std::string& choice) {
  if (!is_choice(choice)) return "Unknown hotkey '" + json_read::quoted_part(choice) + "'.";
  // Saving comes first: if it fails, the trigger, label and tooltip in use stay as they were.
  if (auto error = settings::update([&](settings::AppSettings& record) { record.hotkey = choice; })) return error;
  apply_hotkey_choice(shell, choice);
  std::string tooltip = tray_tooltip(active_shortcut().label);
  if (shell.on_main_thread()) {
    shell.set_tray_tooltip(tooltip);
  } else {
    // The tooltip is copied into the task, but the shell is held by reference and must still exist
    // when the main thread runs it.
    shell.post_main([&shell, tooltip] { shell.set_tray_tooltip(tooltip); });
  }
  return std::nullopt;
}

std::string fn_key_action(process_runner::ProcessRunner& runner) {
  auto result = runner.run(kDefaultsProgram, {"read", "com.apple.HIToolbox", "AppleFnUsageType"});
  // A program that is absent or a preference that was never set ends here as "default", not as an
  // error.
  if (!result.started || result.exit_status != 0) return "default";
  // Bytes that are not UTF-8 can never read as one of the four values, so they need no replacing here.
  std::string_view value = utf8::trim_white_space(result.out);
  // The output is trimmed first because it ends in a line feed: "2\n" has to match "2" to give
  // "emoji".
  if (value == "0") return "nothing";
  if (value == "1") return "input_source";
  if (value == "2") return "emoji";
  if (value == "3") return "dictation";
  return "default";
}

}  // namespace shortcut_choice
