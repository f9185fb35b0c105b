/*
 * Builds the menu-bar icon with its menu and the application menu, and acts on the ids of chosen
 * items. The ids tie it together: tray_entries gives them out, build_tray hands some to the tray
 * records, and on_tray_menu_event compares the same text, so a changed id must change in each
 * place. Choices go on to the module that owns the feature, except for copying the last transcript
 * and keeping awake, which are worked out here. The icon is computed pixel by pixel, without an
 * image file.
 */
#include "app/tray_menu.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "app/keep_awake.hpp"
#include "app/main_window.hpp"
#include "app/offline_lock_switch.hpp"
#include "assistant/chat/tray_assistant.hpp"
#include "common/log.hpp"
#include "dictation/code_mode_switch.hpp"
#include "dictation/dictation_services.hpp"
#include "dictation/input_devices.hpp"
#include "dictation/shortcut_choice.hpp"
#include "platform/clipboard.hpp"
#include "platform/tray_records.hpp"
#include "tasks/task_add_window.hpp"
#include "tasks/tray_tasks.hpp"

namespace tray_menu {
namespace {

using window_shell::MenuItem;
using Kind = MenuItem::Kind;

// Side of the square icon in pixels. build_tray states it as width and height and tray_picture
// sizes its buffer from it, so the two agree.
constexpr int kPicture = 44;

MenuItem item(std::string id, std::string text, bool enabled = true) {
  MenuItem m;
  m.id = std::move(id);
  m.text = std::move(text);
  m.enabled = enabled;
  return m;
}

MenuItem check(std::string id, std::string text, bool checked) {
  MenuItem m = item(std::move(id), std::move(text));
  m.kind = Kind::Check;
  m.checked = checked;
  return m;
}

MenuItem separator(std::string id = "") {
  MenuItem m;
  m.kind = Kind::Separator;
  m.id = std::move(id);
  return m;
}

MenuItem submenu(std::string id, std::string text, std::vector<MenuItem> items) {
  MenuItem m = item(std::move(id), std::move(text));
  m.kind = Kind::Submenu;
  m.items = std::move(items);
  return m;
}

MenuItem predefined(std::string which) {
  MenuItem m;
  m.kind = Kind::Predefined;
  m.predefined = std::move(which);
  return m;
}

// "Add another hour" and "Turn it off" start disabled, and build_tray gives the ids of both to the
// keep-awake record.
MenuItem keep_awake_submenu() {
  std::vector<MenuItem> entries;
  entries.push_back(item("keep-awake:extend", "Add another hour", false));
  entries.push_back(separator());
  // The number becomes the end of the id, as in "keep-awake:30", and keep_awake_menu_choice reads
  // it back from there. The last entry, 0, takes the same path as the others.
  for (int minutes : {30, 60, 120, 240, 480, 1440, 0})
    entries.push_back(item("keep-awake:" + std::to_string(minutes), keep_awake::keep_awake_duration_label(minutes)));
  entries.push_back(separator());
  entries.push_back(item("keep-awake:off", "Turn it off", false));
  return submenu("keep-awake", "Keep awake", std::move(entries));
}

// An id that is not in the menu counts as not shown. Only the top level is searched, not the items
// of submenus.
bool shown(const std::vector<MenuItem>& menu, const std::string& id) {
  auto it = std::find_if(menu.begin(), menu.end(), [&](const MenuItem& m) { return m.id == id; });
  return it != menu.end() && it->visible;
}

}  // namespace

std::vector<MenuItem> tray_entries(const setup::SettingsReader& settings) {
  MenuItem show = item("show", "Open Voxmere");
  MenuItem copy_last = item("copy-last", "Copy Last Transcript");
  MenuItem quit = item("quit", "Quit Voxmere");
  MenuItem keep_awake = keep_awake_submenu();
  MenuItem last_separator = separator("quit-separator");
  MenuItem code_mode = check("code-mode", "Code Mode", settings().code_mode);
  // Empty at this point; build_tray calls update_tray_input_device once the tray exists.
  MenuItem microphone = submenu("microphone", "Microphone", {});
  MenuItem offline_lock = check("offline-lock", "Offline Lock", settings().offline_lock);
  tray_tasks::Lines lines = tray_tasks::Lines::build();
  bool tasks_enabled = settings().tasks_enabled;
  MenuItem ask = item("ask-assistant", "Ask the Assistant...");
  bool assistant_enabled = settings().assistant_enabled;

  // Items of a switched-off feature are hidden but stay in the menu, so their ids and places are
  // the same whatever the settings say.
  ask.visible = assistant_enabled;
  for (auto& line : lines.entries) line.visible = tasks_enabled;
  std::vector<MenuItem> menu = {show, ask, copy_last, microphone, keep_awake, code_mode, offline_lock};
  menu.insert(menu.end(), lines.entries.begin(), lines.entries.end());
  menu.push_back(last_separator);
  menu.push_back(quit);
  return menu;
}

std::optional<std::string> build_tray(window_shell::WindowShell& shell, const setup::SettingsReader& settings) {
  std::vector<MenuItem> menu = tray_entries(settings);
  // These ids must be the ones that tray_entries uses. They are recorded before the tray is set,
  // so they are in place once the shell has the menu.
  tray_records::keep_awake_menu().set({"keep-awake", "keep-awake:off", "keep-awake:extend"});
  tray_records::code_mode_menu().set("code-mode");
  tray_records::input_device_menu().set("microphone");
  tray_records::offline_lock_menu().set("offline-lock");

  window_shell::TrayIcon icon;
  icon.id = "main-tray";
  icon.width = icon.height = kPicture;
  icon.rgba = tray_picture();
  // macOS draws a template image from its alpha channel alone and picks the colour to suit the
  // menu bar, which is why tray_picture leaves red, green and blue at 0.
  icon.template_image = true;
  icon.tooltip = tray_tooltip(shortcut_choice::active_shortcut().label);
  // Copied, not moved, because the menu is searched again below for what is shown.
  icon.menu = menu;
  icon.on_menu = [&shell](const std::string& id) { on_tray_menu_event(shell, id); };
  if (auto error = shell.set_tray(std::move(icon))) return error;

  input_devices::update_tray_input_device(shell);
  // A fresh build of the task lines: the visibility set in tray_entries was on its own copy, so it
  // is read from the menu and passed separately.
  tray_tasks::Lines lines = tray_tasks::Lines::build();
  tray_tasks::remember(shell, lines, shown(menu, "task-add-new"));
  tray_assistant::remember("ask-assistant", shown(menu, "ask-assistant"));
  return std::nullopt;
}

std::vector<MenuItem> app_menu_entries() {
  MenuItem close = item("menu-close-window", "Close Window");
  close.accelerator = "Ctrl+Q";
  MenuItem app = submenu("menu-app", "Voxmere", {predefined("hide"), close});
  MenuItem edit = submenu("menu-edit", "Edit",
                          {predefined("undo"), predefined("redo"), separator(), predefined("cut"), predefined("copy"),
                           predefined("paste"), predefined("select_all")});
  return {app, edit};
}

std::optional<std::string> build_app_menu(window_shell::WindowShell& shell) {
  return shell.set_app_menu(app_menu_entries(),
                            [&shell](const std::string& id) { on_app_menu_event(shell, id); });
}

std::string tray_tooltip(const std::string& shortcut_label) { return shortcut_choice::tray_tooltip(shortcut_label); }

vx::Bytes tray_picture() {
  vx::Bytes rgba(kPicture * kPicture * 4, 0);
  // With 44 pixels the centre is 21.5, between the two middle pixels, so the picture is
  // symmetrical.
  const double centre = (kPicture - 1) / 2.0;
  const double pi = std::acos(-1.0);
  for (int y = 0; y < kPicture; ++y) {
    for (int x = 0; x < kPicture; ++x) {
      double dx = x - centre, dy = y - centre;
      double r = std::hypot(dx, dy), theta = std::atan2(dy, dx);
      // The outline's radius swings between 11 and 20, and the absolute cosine peaks eight times a
      // turn. At angle 0 it is 11 + 9 * 0.924, about 19.3.
      double petal = 11.0 + 9.0 * std::fabs(std::cos(4 * theta + pi / 8));  // eight petals
      double line = std::min(std::fabs(r - petal), std::fabs(r - 3.5));    // the rosette and the small circle
      // Full strength up to 0.6 pixels from the nearer line, then a fade to nothing at 1.6, which
      // smooths the edges. A distance of 1.0 gives 0.6, stored as 153.
      double alpha = std::clamp(1.6 - line, 0.0, 1.0);
      // Four bytes a pixel, row by row, with alpha last: x = 1, y = 2 writes byte (2 * 44 + 1) * 4
      // + 3 = 359.
      rgba[(y * kPicture + x) * 4 + 3] = static_cast<std::uint8_t>(std::lround(alpha * 255));
    }
  }
  return rgba;
}

// The last delivered text onto the clipboard; nothing delivered yet leaves the clipboard alone.
void copy_last_transcript(window_shell::WindowShell& shell) {
  const std::string text = dictation_services::of(shell).state->last_delivered_text->get();
  if (text.empty()) {
    vx::log("tray", "nothing delivered yet to copy");
    return;
  }
  auto set = clipboard::clipboard()->set_text(text, false);
  if (auto* failure = std::get_if<std::string>(&set)) vx::log("tray", "could not copy the last transcript: {}", *failure);
}

// "keep-awake:N" starts it for N minutes, ":off" ends it, ":extend" adds an hour. A refusal is logged: the menu
// has nowhere to show a sentence.
void keep_awake_menu_choice(window_shell::WindowShell& shell, const std::string& choice) {
  keep_awake::KeepAwake& keep = keep_awake::instance(shell);
  // An exception from the keep-awake calls ends here in the log instead of passing into the
  // shell's menu callback.
  try {
    if (choice == "off") {
      keep.clear();
    } else if (choice == "extend") {
      keep.extend(60);
    } else {
      std::uint64_t minutes = 0;
      auto [end, error] = std::from_chars(choice.data(), choice.data() + choice.size(), minutes);
      // The whole text must be a number that fits: an empty choice, "30x", "-5" or an overflowing
      // value changes nothing.
      if (error != std::errc() || end != choice.data() + choice.size()) return;
      keep.set(minutes);
    }
  } catch (const std::exception& failure) {
    vx::log("keep-awake", "tray menu: {}", failure.what());
  }
}

void on_tray_menu_event(window_shell::WindowShell& shell, const std::string& id) {
  if (id == "show") {
    main_window::bring_app_to_front(shell);
  } else if (id == "quit") {
    shell.exit(0);
  } else if (id == "code-mode") {
    code_mode_switch::toggle_from_menu(shell);
  } else if (id == "offline-lock") {
    offline_lock_switch::menu_toggle(shell);
  } else if (id.rfind("mic:", 0) == 0) {
    // The whole id is passed on, prefix included, unlike keep-awake below, where the prefix is cut
    // off.
    input_devices::choose_from_tray(shell, id);
  } else if (id == "copy-last") {
    copy_last_transcript(shell);
  } else if (id == "task-add-new" || id == "task-add-list" || id == "ask-assistant") {
    // Three items share one window; the id alone sets the two flags that tell them apart, and
    // "task-add-new" leaves both false.
    task_add_window::open_with(shell, id == "task-add-list", true, id == "ask-assistant");
  } else if (id.starts_with("keep-awake:")) {
    // 11 is the length of "keep-awake:", so "keep-awake:60" passes on "60". The two must change
    // together.
    keep_awake_menu_choice(shell, id.substr(11));
  } else {
    vx::log("tray", "{} is not in this build yet", id);
  }
}

void on_app_menu_event(window_shell::WindowShell& shell, const std::string& id) {
  // Closing hides the main window, and nothing happens when there is none.
  if (id == "menu-close-window" && shell.has_window(main_window::kLabel)) main_window::hide_main_window(shell);
}

}  // namespace tray_menu
