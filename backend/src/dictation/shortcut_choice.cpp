#include "dictation/shortcut_choice.hpp"

#include <mutex>

#include "common/log.hpp"

namespace shortcut_choice {
namespace {

// Modifier flags as the keyboard monitors report them.
constexpr std::uint64_t kShiftFlag = 1ull << 17, kOptionFlag = 1ull << 19, kCommandFlag = 1ull << 20,
                        kFunctionFlag = 1ull << 23;

std::mutex active_mutex;
ActiveShortcut active;
std::mutex single_mutex;
std::optional<SingleKey> single;

std::optional<SingleKey> single_key_of(const std::string& choice) {
  if (choice == "fn") return SingleKey{63, kFunctionFlag};
  if (choice == "right_cmd") return SingleKey{54, kCommandFlag};
  if (choice == "right_shift") return SingleKey{60, kShiftFlag};
  if (choice == "right_option") return SingleKey{61, kOptionFlag};
  return std::nullopt;
}

}  // namespace

std::string mac_hotkey_label(const std::string& choice) {
  if (choice == "fn") return "Fn";
  if (choice == "cmd+shift+d") return "\u2318 \u21e7 D";
  if (choice == "right_cmd") return "Right \u2318";
  if (choice == "right_option") return "Right \u2325";
  if (choice == "right_shift") return "Right \u21e7";
  return choice;
}

void set_active_shortcut(ActiveShortcut value) {
  std::lock_guard lock(active_mutex);
  active = std::move(value);
}

ActiveShortcut active_shortcut() {
  std::lock_guard lock(active_mutex);
  return active;
}

std::optional<SingleKey> single_key_trigger() {
  std::lock_guard lock(single_mutex);
  return single;
}

void apply_hotkey_choice(const std::string& choice) {
  {
    std::lock_guard lock(single_mutex);
    single = single_key_of(choice);
    vx::log("hotkey", "single-key trigger set to {}: {}", choice,
            single ? "key " + std::to_string(single->key_code) : std::string("none"));
  }
  set_active_shortcut({mac_hotkey_label(choice), true});
}

}  // namespace shortcut_choice
