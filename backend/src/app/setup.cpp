#include "app/setup.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>

#include "app/app_context.hpp"
#include "app/debug_log.hpp"
#include "app/encryption_jobs.hpp"
#include "app/floating_icon_tasks.hpp"
#include "app/floating_windows.hpp"
#include "app/housekeeping.hpp"
#include "app/main_window.hpp"
#include "settings/settings.hpp"
#include "app/shortcut_handler.hpp"
#include "app/tray_menu.hpp"
#include "tasks/tray_tasks.hpp"
#include "assistant/chat/assistant_chat.hpp"
#include "assistant/drafts/assistant_proposals.hpp"
#include "assistant/engine/assistant_lane.hpp"
#include "common/threads.hpp"
#include "assistant/runtime/assistant_runtime.hpp"
#include "backup/backup_run.hpp"
#include "common/log.hpp"
#include "dictation/apple_speech.hpp"
#include "dictation/ax_text.hpp"
#include "dictation/input_devices.hpp"
#include "dictation/assistant_proc.hpp"
#include "dictation/brain_server.hpp"
#include "dictation/shortcut_choice.hpp"
#include "dictation/trigger_keys.hpp"
#include "library/prompt_palette.hpp"
#include "library/retention.hpp"
#include "protection/data_folder_privacy.hpp"
#include "tasks/reminders.hpp"

namespace setup {
namespace {

using std::chrono::seconds;

const char* const kSpawnFailed = "failed to spawn thread";

// The app data folder and the app local data folder are the same folder here.
void make_folder_private(const std::filesystem::path& data_dir) { data_folder_privacy::restrict_data_folder({data_dir}); }

// The key loader: recalls the history key, logs its phase and tells every window.
void load_key_and_tell(app_handle::AppHandle& app, const Services& services) {
  std::string phase = services.load_history_key(app.data_dir());
  vx::log("lock", "history key: {}", phase);
  std::string payload = phase;
  for (auto& c : payload) c = char(std::tolower(static_cast<unsigned char>(c)));
  app.emit("history-key-state", payload);
}

}  // namespace

StartupSettings read_settings() {
  settings::AppSettings all = settings::load_settings();
  StartupSettings s;
  s.speech_engine = all.speech_engine;
  s.palette_hotkey = all.palette_hotkey;
  s.hotkey = all.hotkey;
  s.ai_polish_enabled = all.ai_polish_enabled;
  s.overlay_scale = all.overlay_scale;
  s.overlay_tray_scale = all.overlay_tray_scale;
  s.overlay_x = all.overlay_x;
  s.overlay_y = all.overlay_y;
  s.code_mode = all.code_mode;
  s.offline_lock = all.offline_lock;
  s.tasks_enabled = all.tasks_enabled;
  s.assistant_enabled = all.assistant_enabled;
  return s;
}

Services real_services() {
  Services s;
  s.settings = read_settings;
  s.redirect_stderr_to_log_file = debug_log::redirect_stderr_to_log_file;
  s.restrict_data_folder = make_folder_private;
  s.begin_data_lock = encryption_jobs::begin_data_lock;
  s.load_history_key = encryption_jobs::load_history_key;
  s.resume_assistant_jobs = [](window_shell::WindowShell& shell) {
    assistant_runtime::resume_after_restart(shell);
    assistant_proposals::settle_all(assistant_chat::AppBackend(shell));  // cards a kill left between two stores
  };
  s.start_context_monitor = assistant_lane::start_context_monitor;
  s.speech_authorization_status = apple_speech::authorization_status;
  s.request_speech_authorization = apple_speech::request_authorization;
  s.apply_palette_hotkey = [](window_shell::WindowShell& shell, const std::string& choice) {
    prompt_palette::apply_palette_hotkey(shell, choice);
  };
  s.apply_hotkey_choice = shortcut_choice::apply_hotkey_choice;
  s.install_single_key_listener = trigger_keys::install_single_key_listener;
  s.spawn_brain_server = brain_server::spawn_brain_server_inner;
  s.accessibility_trusted = ax_text::accessibility_trusted;
  s.start_reminder_watcher = reminders::start_reminder_watcher;
  s.start_sweeper = retention::start_sweeper;
  s.start_tray_tasks = tray_tasks::start;
  s.housekeeping_pass = housekeeping::housekeeping_pass;
  s.backup_scheduler_tick = [](window_shell::WindowShell& shell) {
    backup_run::backup_scheduler_tick(shell, app_context::kVersion);
  };
  s.spawn = vx::spawn_background;
  s.sleep = shortcut_handler::real_sleep;
  s.poll_sleep = shortcut_handler::real_sleep;
  return s;
}

std::optional<std::string> run(app_handle::AppHandle& app) { return run(app, real_services()); }

std::optional<std::string> run(app_handle::AppHandle& app, const Services& services) {
  window_shell::WindowShell& shell = app.shell();
  const std::filesystem::path data_dir = app.data_dir();

  // 1-2. The debug log first, so that every later line lands in it; then the folder's privacy.
  services.redirect_stderr_to_log_file(data_dir);
  services.restrict_data_folder(data_dir);

  // 3. Interrupted assistant jobs, 8 s later. A refused thread only means no resumption in this run.
  services.spawn("assistant-runtime-restart", [services, &shell] {
    if (services.sleep(seconds(8))) services.resume_assistant_jobs(shell);
  });

  // 4-5. The context monitor; interrupted conversions, and the history key when the data is encrypted.
  services.start_context_monitor(shell);
  if (services.begin_data_lock(data_dir)) {
    if (!services.spawn("", [&app, services] { load_key_and_tell(app, services); })) return kSpawnFailed;
  }

  // 6. Speech permission, asked only while undecided and only for the engines that need it.
  std::string engine = services.settings().speech_engine;
  if ((engine == "auto" || engine == "apple") &&
      services.speech_authorization_status() == apple_speech::kNotDetermined) {
    vx::log("apple-speech", "requesting speech permission at startup");
    services.request_speech_authorization();
  }

  // 7-9. The shortcut service with its one handler, then the dictation shortcut. A dictation shortcut that
  // another program holds does not stop the application: it runs without it and says so.
  if (auto error = shell.set_shortcut_handler(
          [&shell](const window_shell::Shortcut& shortcut, window_shell::ShortcutState state) {
            shortcut_handler::on_global_shortcut(shell, shortcut, state);
          }))
    return error;
  const window_shell::Shortcut dictation = shortcut_handler::dictation_shortcut();
  {
    auto& record = shortcut_handler::active_shortcut_key();
    std::lock_guard lock(record.mutex);
    record.shortcut = dictation;
  }
  shortcut_choice::set_active_shortcut({shortcut_choice::mac_hotkey_label("cmd+shift+d"), true});
  if (auto refused = shell.register_shortcut(dictation)) {
    vx::log("hotkey", "Super+Shift+D could not be registered ({}); going on without it", *refused);
    shortcut_choice::set_active_shortcut({shortcut_choice::mac_hotkey_label("cmd+shift+d"), false});
  }

  // 10-12. The palette shortcut, the chosen trigger and its listener.
  services.apply_palette_hotkey(shell, services.settings().palette_hotkey);
  services.apply_hotkey_choice(shell, services.settings().hotkey);
  services.install_single_key_listener(shell);

  // 13-14. The local clean-up engine when AI polish is on; Accessibility trust.
  if (services.settings().ai_polish_enabled) {
    services.spawn_brain_server(data_dir);
  } else {
    vx::log("brain", "on-device cleanup is off: the cleanup engine is not started");
  }
  vx::log("permissions", "accessibility trusted = {}", services.accessibility_trusted(true));

  // 15-17. The floating windows, the reminder watcher, no Dock icon.
  floating_icon_tasks::bind();
  if (auto error = floating_windows::create_floating_windows(shell, services.settings, services.poll_sleep))
    return error;
  services.start_reminder_watcher(shell);
  shell.set_activation_policy(window_shell::ActivationPolicy::Accessory);

  // 18-21. The menu-bar menu and icon; the recordings sweeper, housekeeping and the backup scheduler.
  if (auto error = tray_menu::build_tray(shell, services.settings)) return error;
  services.start_tray_tasks(shell);
  services.start_sweeper(shell);
  if (!services.spawn("", [services, &shell] {
        input_devices::DeviceWatch devices;
        while (services.sleep(seconds(15))) {
          devices.pass(shell);
          services.housekeeping_pass(shell);
        }
      }))
    return kSpawnFailed;
  if (!services.spawn("", [services, &shell] {
        if (!services.sleep(seconds(120))) return;
        do services.backup_scheduler_tick(shell);
        while (services.sleep(seconds(60)));
      }))
    return kSpawnFailed;

  // 22-23. The application menu; closing the main window hides it.
  if (auto error = tray_menu::build_app_menu(shell)) return error;
  if (shell.has_window(main_window::kLabel)) {
    shell.set_window_event_handler(main_window::kLabel, [&shell](window_shell::WindowEvent& event) {
      if (event.kind != window_shell::WindowEvent::Kind::CloseRequested) return;
      event.prevent_close = true;
      main_window::hide_main_window(shell);
    });
  }

  // 24. The floating icon's re-raise loop, last.
  if (!services.spawn("", [&shell, sleep = services.sleep] { shortcut_handler::overlay_drift_loop(shell, sleep); }))
    return kSpawnFailed;
  return std::nullopt;
}

}  // namespace setup
