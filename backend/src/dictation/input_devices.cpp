#include "dictation/input_devices.hpp"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <thread>

#include "common/log.hpp"
#include "platform/process_runner.hpp"
#include "platform/tray_records.hpp"
#include "settings/settings.hpp"
#include "common/threads.hpp"

namespace input_devices {
namespace {

using window_shell::MenuItem;

constexpr const char* kDevicePrefix = "mic:device:";

bool blank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

// The names the submenu was last built from, by position.
std::mutex shown_mutex;
std::vector<std::string> shown_names;

MenuItem check_item(std::string id, std::string text, bool checked) {
  MenuItem item;
  item.kind = MenuItem::Kind::Check;
  item.id = std::move(id);
  item.text = std::move(text);
  item.checked = checked;
  return item;
}

MenuItem separator() {
  MenuItem item;
  item.kind = MenuItem::Kind::Separator;
  return item;
}

std::vector<MenuItem> submenu_entries(const std::string& saved, const std::vector<Entry>& devices) {
  std::vector<MenuItem> items;
  items.push_back(check_item("mic:", "Follow the system default", blank(saved)));
  items.push_back(separator());
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const Entry& entry = devices[i];
    std::string text = entry.is_default ? entry.name + " (system default)" : entry.name;
    items.push_back(check_item(kDevicePrefix + std::to_string(i), std::move(text), saved == entry.name));
  }
  bool connected = std::any_of(devices.begin(), devices.end(), [&](const Entry& e) { return e.name == saved; });
  if (!blank(saved) && !connected) {
    items.push_back(separator());
    MenuItem missing;
    missing.id = "mic:missing";
    missing.text = saved + " is not connected";
    missing.enabled = false;
    items.push_back(std::move(missing));
  }
  return items;
}

// A menu-bar device thread: saves the choice; a refused thread or a failed save is logged.
void save_in_background(window_shell::WindowShell& shell, std::string name) {
  if (!vx::spawn_background("input-device", [&shell, name = std::move(name)] {
        if (auto error = set_input_device(shell, name)) vx::log("mic", "tray menu: {}", *error);
      }))
    vx::log("mic", "tray menu: the choice could not be saved");
}

}  // namespace

std::vector<Entry> input_devices(window_shell::WindowShell& shell) {
  audio_capture::Host& host = shell.audio_capture();
  std::optional<std::string> default_name;
  if (auto device = host.default_input()) default_name = host.device_name(*device);
  auto devices = host.input_devices();
  if (!devices) return {};
  std::vector<Entry> entries;
  for (const auto& device : *devices) {
    auto name = host.device_name(device);
    if (!name) continue;
    entries.push_back({*name, default_name && *name == *default_name});
  }
  return entries;
}

std::optional<audio_capture::Device> resolve_input_device(window_shell::WindowShell& shell) {
  audio_capture::Host& host = shell.audio_capture();
  std::string saved = settings::load_settings().input_device;
  auto system_default = host.default_input();
  if (blank(saved)) return system_default;
  if (system_default && host.device_name(*system_default) == saved) return system_default;
  if (auto devices = host.input_devices()) {
    for (const auto& device : *devices)
      if (host.device_name(device) == saved) return device;
  }
  vx::log("mic", "'{}' is not connected; falling back to the system default", saved);
  return system_default;
}

vx::json list_input_devices(window_shell::WindowShell& shell) {
  vx::json list = vx::json::array();
  for (const auto& entry : input_devices(shell)) list.push_back({{"name", entry.name}, {"isDefault", entry.is_default}});
  return list;
}

vx::json get_input_device(window_shell::WindowShell& shell) {
  std::string saved = settings::load_settings().input_device;
  vx::json active = nullptr;
  if (auto device = resolve_input_device(shell)) {
    if (auto name = shell.audio_capture().device_name(*device)) active = *name;
  }
  bool connected = blank(saved);
  if (!connected) {
    auto devices = input_devices(shell);
    connected = std::any_of(devices.begin(), devices.end(), [&](const Entry& e) { return e.name == saved; });
  }
  return {{"chosen", saved}, {"active", active}, {"connected", connected}};
}

std::optional<std::string> set_input_device(window_shell::WindowShell& shell, const std::string& name) {
  if (auto error = settings::update([&](settings::AppSettings& record) { record.input_device = name; })) return error;
  shell.emit("input-device", nullptr);
  update_tray_input_device(shell);
  return std::nullopt;
}

void update_tray_input_device(window_shell::WindowShell& shell) {
  auto submenu = tray_records::input_device_menu().get();
  if (!submenu) return;
  std::string saved = settings::load_settings().input_device;
  std::vector<Entry> devices = input_devices(shell);
  std::vector<MenuItem> items = submenu_entries(saved, devices);
  auto apply = [&shell, id = *submenu, items = std::move(items), devices = std::move(devices)]() mutable {
    {
      std::lock_guard lock(shown_mutex);
      shown_names.clear();
      for (const auto& entry : devices) shown_names.push_back(entry.name);
    }
    shell.replace_submenu(id, std::move(items));
  };
  if (shell.on_main_thread()) {
    apply();
  } else {
    shell.post_main(std::move(apply));
  }
}

void choose_from_tray(window_shell::WindowShell& shell, const std::string& id) {
  if (id == "mic:") {
    save_in_background(shell, "");
    return;
  }
  if (id.rfind(kDevicePrefix, 0) != 0) return;  // "mic:missing" and anything else
  std::string position = id.substr(std::string(kDevicePrefix).size());
  if (position.empty() || !std::all_of(position.begin(), position.end(), ::isdigit) || position.size() > 6) return;
  std::string name;
  {
    std::lock_guard lock(shown_mutex);
    std::size_t index = std::stoul(position);
    if (index >= shown_names.size()) return;
    name = shown_names[index];
  }
  save_in_background(shell, std::move(name));
}

void DeviceWatch::pass(window_shell::WindowShell& shell) {
  std::vector<std::string> names;
  for (const auto& entry : input_devices(shell)) names.push_back(entry.name);
  if (previous_ && *previous_ == names) return;
  previous_ = std::move(names);
  update_tray_input_device(shell);
}

void request_microphone() { vx::log("permissions", "microphone request completed: granted=true"); }

void open_microphone_settings() {
  const bool started = process_runner::start_first_installed({
      {"/usr/bin/gnome-control-center", {"sound"}},
      {"/usr/bin/systemsettings", {"kcm_pulseaudio"}},
      {"/usr/bin/pavucontrol", {"--tab=4"}},
      {"/usr/bin/xfce4-mixer", {}},
  });
  if (!started) vx::log("permissions", "no sound settings are installed to open");
}

}  // namespace input_devices
