#pragma once
// The setup sequence, run once on the main thread when the event loop has started: the debug log, the data
// folder's privacy, the background threads, the history key, the shortcuts, the floating windows, the
// menu-bar icon and menus and the main window's close behaviour, in one fixed order.
//
// Every call into another subsystem goes through `Services`, so that tests can watch the order and make any
// step fail; `real_services` binds them to the subsystems themselves.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/app_handle.hpp"

namespace setup {

// The settings that setup consults.
struct StartupSettings {
  std::string speech_engine = "whisper";
  std::string palette_hotkey = "alt+p";
  std::string hotkey = "right_option";
  bool ai_polish_enabled = false;
  double overlay_scale = 0.7;
  double overlay_tray_scale = 0.7;
  std::optional<double> overlay_x, overlay_y;
  bool code_mode = false;
  bool offline_lock = false;
  bool tasks_enabled = true;
  bool assistant_enabled = false;
};
using SettingsReader = std::function<StartupSettings()>;

// Reads them afresh from the settings record (the defaults when there is no usable file).
StartupSettings read_settings();

struct Services {
  SettingsReader settings;
  std::function<void(const std::filesystem::path&)> redirect_stderr_to_log_file;
  std::function<void(const std::filesystem::path&)> restrict_data_folder;
  // Finishes interrupted conversions; true when the data is encrypted.
  std::function<bool(const std::filesystem::path&)> begin_data_lock;
  // Recalls the history key; answers the phase's name ("Plain", "Loading", "Ready", "Absent", "Refused").
  std::function<std::string(const std::filesystem::path&)> load_history_key;
  std::function<void(window_shell::WindowShell&)> resume_assistant_jobs;
  std::function<void(window_shell::WindowShell&)> start_context_monitor;
  std::function<int()> speech_authorization_status;
  std::function<void()> request_speech_authorization;
  std::function<void(window_shell::WindowShell&, const std::string&)> apply_palette_hotkey;
  std::function<void(window_shell::WindowShell&, const std::string&)> apply_hotkey_choice;
  std::function<void(window_shell::WindowShell&)> install_single_key_listener;
  std::function<void(const std::filesystem::path&)> spawn_brain_server;
  std::function<bool(bool prompt)> accessibility_trusted;
  std::function<void(window_shell::WindowShell&)> start_reminder_watcher;
  std::function<void(window_shell::WindowShell&)> start_sweeper;
  // The refresh thread of the menu-bar task lines.
  std::function<void(window_shell::WindowShell&)> start_tray_tasks;
  std::function<void(window_shell::WindowShell&)> housekeeping_pass;
  std::function<void(window_shell::WindowShell&)> backup_scheduler_tick;
  // Starts a detached thread (named when the name is not empty); false when the system refuses it.
  std::function<bool(const std::string& name, std::function<void()> body)> spawn;
  // The pause of every loop that setup starts; false ends the loop (only tests do).
  std::function<bool(std::chrono::milliseconds)> sleep;
  // The pause of the floating icon's pointer poll (a thread of its own); none starts no poll.
  std::function<bool(std::chrono::milliseconds)> poll_sleep;
};

Services real_services();

// Runs the sequence; answers the error that stops start-up, or nothing when the application may run.
std::optional<std::string> run(app_handle::AppHandle& app, const Services& services);
std::optional<std::string> run(app_handle::AppHandle& app);

}  // namespace setup
