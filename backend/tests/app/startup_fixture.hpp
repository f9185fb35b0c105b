#pragma once
// The setup sequence against the memory shell, with every other subsystem replaced by a stand-in that writes
// its name into the shell's journal, so that one timeline shows the order of all calls.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_handle.hpp"
#include "app/setup.hpp"
#include "common/runtime.hpp"
#include "platform/data_folder.hpp"
#include "platform/memory_shell.hpp"
#include "support/temp_dir.hpp"

namespace test_support {

struct Startup {
  TempDir dir;
  memory_shell::MemoryShell shell;
  vx::Runtime runtime{1};
  app_handle::AppHandle app{shell, runtime};
  setup::StartupSettings settings;
  bool encrypted = false;
  int speech_status = 0;
  std::optional<size_t> refused_spawn;  // the index of the thread start the system refuses
  std::vector<std::pair<std::string, std::function<void()>>> spawned;

  Startup() {
    // Set before the shell starts, so that from then on the data folder is the temporary one.
    data_folder::set_data_dir_override(dir.path());
    shell.start();
  }

  void mark(const std::string& line) { shell.mark(line); }

  setup::Services services() {
    setup::Services s;
    s.settings = [this] { return settings; };
    s.redirect_stderr_to_log_file = [this](const auto&) { mark("redirect_stderr_to_log_file"); };
    s.restrict_data_folder = [this](const auto&) { mark("restrict_data_folder"); };
    s.begin_data_lock = [this](const auto&) {
      mark("begin_data_lock");
      return encrypted;
    };
    s.load_history_key = [this](const auto&) {
      mark("load_history_key");
      return std::string("Ready");
    };
    s.resume_assistant_jobs = [this](window_shell::WindowShell&) { mark("resume_assistant_jobs"); };
    s.start_context_monitor = [this](auto&) { mark("start_context_monitor"); };
    s.speech_authorization_status = [this] {
      mark("speech_authorization_status");
      return speech_status;
    };
    s.request_speech_authorization = [this] { mark("request_speech_authorization"); };
    s.apply_palette_hotkey = [this](auto&, const std::string& choice) { mark("apply_palette_hotkey " + choice); };
    s.apply_hotkey_choice = [this](auto&, const std::string& choice) { mark("apply_hotkey_choice " + choice); };
    s.install_single_key_listener = [this](auto&) { mark("install_single_key_listener"); };
    s.spawn_brain_server = [this](const auto&) { mark("spawn_brain_server"); };
    s.accessibility_trusted = [this](bool prompt) {
      // The argument goes into the line, so a test can tell a check that prompts the user from a
      // quiet one.
      mark(std::string("accessibility_trusted ") + (prompt ? "prompt" : "quiet"));
      return false;
    };
    s.start_reminder_watcher = [this](auto&) { mark("start_reminder_watcher"); };
    s.start_sweeper = [this](auto&) { mark("start_sweeper"); };
    s.start_tray_tasks = [this](auto&) { mark("start_tray_tasks"); };
    s.housekeeping_pass = [this](window_shell::WindowShell&) { mark("housekeeping_pass"); };
    s.backup_scheduler_tick = [this](window_shell::WindowShell&) { mark("backup_scheduler_tick"); };
    s.spawn = [this](const std::string& name, std::function<void()> body) {
      // Taken before the body is added, so it counts from zero: with refused_spawn at 0 the first
      // start answers false. A refused start is still listed and journalled, which shows that it
      // was tried.
      size_t index = spawned.size();
      spawned.emplace_back(name, std::move(body));
      mark("spawn " + (name.empty() ? std::string("unnamed") : name));
      return !(refused_spawn && *refused_spawn == index);
    };
    s.sleep = [](std::chrono::milliseconds) { return false; };
    return s;
  }

  window_shell::WindowOptions main_window() {
    window_shell::WindowOptions o;
    o.label = "main";
    o.page = "index.html";
    o.size = {1000, 720};
    return o;
  }

  // Runs setup on the main thread, as the shell does once its loop has started.
  std::optional<std::string> run_setup(bool with_main_window = true) {
    return run_setup_with(services(), with_main_window);
  }

  // Takes the services as an argument so that a test can change one of them first. The window is
  // created before the marker, which keeps its creation out of the timeline.
  std::optional<std::string> run_setup_with(const setup::Services& s, bool with_main_window = true) {
    std::optional<std::string> result;
    shell.on_main([&] {
      if (with_main_window) shell.create_window(main_window());
      shell.mark("--- setup");
      result = setup::run(app, s);
    });
    return result;
  }

  // The journal from the start of setup on.
  std::vector<std::string> timeline() const {
    auto all = shell.journal();
    auto start = std::find(all.begin(), all.end(), "--- setup");
    // Skips the marker itself; without one, the whole journal is given.
    return {start == all.end() ? all.begin() : start + 1, all.end()};
  }

  bool saw(const std::string& line) const {
    auto t = timeline();
    // Compares whole lines, so a spawn is found by "spawn " and its name, not by "spawn" alone.
    return std::find(t.begin(), t.end(), line) != t.end();
  }
};

}  // namespace test_support
