// The setup sequence: the order of its calls, the threads it starts, which failures stop start-up and which
// only leave a log line.
#include <gtest/gtest.h>

#include "settings/settings.hpp"
#include "app/shortcut_handler.hpp"
#include "dictation/shortcut_choice.hpp"
#include "startup_fixture.hpp"

namespace {

using test_support::Startup;

// Runs the start-up sequence against a recording shell and compares the journal of calls it
// leaves. The Startup fixture holds settings, permission states and refusals, which must be
// arranged before run_setup is called; the result is empty on success or carries the error that
// stopped it. Thread bodies are collected in spawned instead of being run, so a test can call one
// directly and watch its pauses, its work and its log lines. A failure that stops start-up is
// recognised by the last journal line, and a tolerated one by later steps still appearing.
std::string dictation_registration() {
  return "register_shortcut " + std::to_string(shortcut_handler::dictation_shortcut().id);
}

TEST(Setup, CallsEveryStepInOrder) {
  Startup s;
  // Neither choice is the default that read_settings gives (alt+p and right_option), so the
  // journal lines show that the configured values were passed on.
  s.settings.palette_hotkey = "ctrl+space";
  s.settings.hotkey = "right_cmd";
  ASSERT_EQ(s.run_setup(), std::nullopt);
  // The whole sequence is compared, so a step that is added, dropped or moved fails the test. The
  // data here is not encrypted, which is why no key-loading thread follows begin_data_lock.
  std::vector<std::string> expected = {
      "redirect_stderr_to_log_file",
      "restrict_data_folder",
      "spawn assistant-runtime-restart",
      "start_context_monitor",
      "begin_data_lock",
      "set_shortcut_handler",
      dictation_registration(),
      "apply_palette_hotkey ctrl+space",
      "apply_hotkey_choice right_cmd",
      "install_single_key_listener",
      "accessibility_trusted prompt",
      "create_window overlay",
      "set_window_level overlay 101",
      "show_window overlay",
      "create_window note-popup",
      "create_window prompt-palette",
      "set_window_event_handler note-popup",
      "set_window_event_handler prompt-palette",
      "start_reminder_watcher",
      "set_activation_policy 1",
      "set_tray main-tray",
      "start_tray_tasks",
      "start_sweeper",
      "spawn unnamed",  // housekeeping
      "spawn unnamed",  // backup scheduler
      "set_app_menu",
      "set_window_event_handler main",
      "spawn unnamed",  // floating icon re-raise
  };
  EXPECT_EQ(s.timeline(), expected);
  EXPECT_EQ(s.shell.activation_policy(), window_shell::ActivationPolicy::Accessory);
  EXPECT_EQ(s.shell.shortcuts().front(), shortcut_handler::dictation_shortcut());
}

TEST(Setup, TheThreadsItStartsKeepTheirTimes) {
  // Each body runs with a clock that records its pauses and ends the loop after a few of them.
  Startup s;
  std::vector<long long> pauses;
  // How many more pauses will report true. It is zero while setup itself runs and is set again for
  // each case.
  int allowed = 0;
  auto services = s.services();
  services.sleep = [&](std::chrono::milliseconds pause) {
    pauses.push_back(std::chrono::duration_cast<std::chrono::seconds>(pause).count());
    // The value is tested before it is lowered: starting from 2, three calls return true, true and
    // false, and the false ends a loop.
    return allowed-- > 0;
  };
  ASSERT_EQ(s.run_setup_with(services), std::nullopt);
  // The fourth thread, the floating icon's re-raise loop, is counted here but not run below.
  ASSERT_EQ(s.spawned.size(), 4u);

  struct Case {
    size_t index;
    const char* name;
    int rounds;
    std::vector<long long> pauses;
    const char* work;
    int works;
  };
  // The loops pause before they work. With 2 rounds allowed, housekeeping pauses 15 seconds,
  // works, pauses, works, then is stopped by its third pause: three pauses, two passes. The backup
  // scheduler differs in its longer first wait of 120 seconds. The restart thread waits 8 seconds,
  // works once and returns without pausing again.
  const Case cases[] = {
      {0, "assistant-runtime-restart", 1, {8}, "resume_assistant_jobs", 1},
      {1, "", 2, {15, 15, 15}, "housekeeping_pass", 2},
      {2, "", 2, {120, 60, 60}, "backup_scheduler_tick", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.work);
    EXPECT_EQ(s.spawned[c.index].first, c.name);
    pauses.clear();
    allowed = c.rounds;
    // A copy of the journal so far; counting starts after its length, so lines from setup or
    // earlier cases are left out.
    auto before = s.shell.journal();
    // Runs the thread's body right here on the test's own thread, so its work is finished when the
    // call returns.
    s.spawned[c.index].second();
    auto after = s.shell.journal();
    EXPECT_EQ(std::count(after.begin() + before.size(), after.end(), c.work), c.works);
    EXPECT_EQ(pauses, c.pauses);
  }
}

TEST(Setup, TheKeyLoaderRunsOnlyForEncryptedDataAndTellsEveryWindow) {
  Startup plain;
  ASSERT_EQ(plain.run_setup(), std::nullopt);
  EXPECT_EQ(plain.spawned.size(), 4u);

  Startup encrypted;
  encrypted.encrypted = true;
  ASSERT_EQ(encrypted.run_setup(), std::nullopt);
  auto t = encrypted.timeline();
  auto begin = std::find(t.begin(), t.end(), "begin_data_lock");
  ASSERT_NE(begin, t.end());
  // The loader has to be started directly after the data lock begins; encrypted data adds this one
  // thread and makes the total five.
  EXPECT_EQ(*(begin + 1), "spawn unnamed");
  ASSERT_EQ(encrypted.spawned.size(), 5u);
  testing::internal::CaptureStderr();
  // Index 0 is the assistant restart thread, which is spawned before the data lock begins, so the
  // key loader is at index 1.
  encrypted.spawned[1].second();
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[lock] history key: Ready\n"), std::string::npos) << log;
  auto events = encrypted.shell.events();
  ASSERT_EQ(events.size(), 1u);
  // The outcome is reported twice in different spelling: Ready in the log line and ready in the
  // event sent to the windows.
  EXPECT_EQ(events[0].name, "history-key-state");
  EXPECT_EQ(events[0].payload, "ready");
}

TEST(Setup, AsksForSpeechPermissionOnlyWhileUndecidedAndOnlyForItsEngines) {
  struct Case {
    const char* engine;
    int status;
    // Looking the status up and asking the user are separate steps: apple with status 3 does the
    // first but not the second.
    bool asks_status, requests;
  };
  // Only status 0 leads to a request, and only for auto and apple. For whisper and groq even the
  // status is not looked up.
  const Case cases[] = {
      {"auto", 0, true, true},    {"apple", 0, true, true},       {"apple", 3, true, false},
      {"apple", 1, true, false},  {"whisper", 0, false, false},   {"groq", 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.engine) + " " + std::to_string(c.status));
    Startup s;
    s.settings.speech_engine = c.engine;
    s.speech_status = c.status;
    testing::internal::CaptureStderr();
    ASSERT_EQ(s.run_setup(), std::nullopt);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.saw("speech_authorization_status"), c.asks_status);
    EXPECT_EQ(s.saw("request_speech_authorization"), c.requests);
    // The log line must appear exactly when a request is made, so a mere status lookup leaves no
    // such line.
    EXPECT_EQ(log.find("[apple-speech] requesting speech permission at startup") != std::string::npos, c.requests);
  }
}

TEST(Setup, StartsTheCleanupEngineOnlyWithAiPolish) {
  for (bool polish : {true, false}) {
    Startup s;
    s.settings.ai_polish_enabled = polish;
    testing::internal::CaptureStderr();
    ASSERT_EQ(s.run_setup(), std::nullopt);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.saw("spawn_brain_server"), polish);
    // The two outcomes exclude each other: either the engine is spawned or the log says why it was
    // not.
    EXPECT_EQ(log.find("[brain] on-device cleanup is off: the cleanup engine is not started") != std::string::npos,
              !polish);
    // This line is expected with the cleanup engine on or off, since the accessibility check does
    // not depend on it.
    EXPECT_NE(log.find("[permissions] accessibility trusted = false"), std::string::npos);
  }
}

TEST(Setup, EachFatalFailureStopsStartUpThere) {
  struct Case {
    const char* name;
    // Applied to a new Startup before setup runs, and limited to the one refusal the case is
    // about.
    std::function<void(Startup&)> arrange;
    std::string error;
    const char* last_step;  // the last journal line written
  };
  // refused_spawn counts thread starts from 0. Without encryption, 1 is housekeeping, 2 the backup
  // scheduler and 3 the re-raise loop; with encryption the key loader takes place 1, which is why
  // two cases use the same number. Number 0, the restart thread, is absent because its refusal is
  // tolerated.
  const std::vector<Case> cases = {
      {"shortcut service", [](Startup& s) { s.shell.refuse_shortcut_service("no shortcut service"); },
       "no shortcut service", "set_shortcut_handler"},
      {"overlay", [](Startup& s) { s.shell.refuse_window("overlay"); }, "The window overlay could not be created.",
       "create_window overlay"},
      {"card window", [](Startup& s) { s.shell.refuse_window("note-popup"); },
       "The window note-popup could not be created.", "create_window note-popup"},
      {"palette", [](Startup& s) { s.shell.refuse_window("prompt-palette"); },
       "The window prompt-palette could not be created.", "create_window prompt-palette"},
      {"menu-bar menu", [](Startup& s) { s.shell.refuse_tray_menu("no menu"); }, "no menu", "set_tray main-tray"},
      {"application menu", [](Startup& s) { s.shell.refuse_app_menu("no app menu"); }, "no app menu",
       "set_app_menu"},
      {"key loader", [](Startup& s) { s.encrypted = true, s.refused_spawn = 1; }, "failed to spawn thread",
       "spawn unnamed"},
      {"housekeeping", [](Startup& s) { s.refused_spawn = 1; }, "failed to spawn thread", "spawn unnamed"},
      {"backup scheduler", [](Startup& s) { s.refused_spawn = 2; }, "failed to spawn thread", "spawn unnamed"},
      {"re-raise loop", [](Startup& s) { s.refused_spawn = 3; }, "failed to spawn thread", "spawn unnamed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Startup s;
    c.arrange(s);
    EXPECT_EQ(s.run_setup(), c.error);
    auto t = s.timeline();
    ASSERT_FALSE(t.empty());
    // An attempt is written to the journal even when it is refused, so the failing step is the
    // last line and nothing may follow it.
    EXPECT_EQ(t.back(), c.last_step);
  }
}

TEST(Setup, IgnoredFailuresOnlyLeaveALogLine) {
  {
    SCOPED_TRACE("job resumption thread refused");
    Startup s;
    // Thread start 0 is the assistant restart. Unlike a refusal at 1, 2 or 3, it does not end
    // setup, and the last journal line is still a later thread's.
    s.refused_spawn = 0;
    EXPECT_EQ(s.run_setup(), std::nullopt);
    EXPECT_EQ(s.timeline().back(), "spawn unnamed");
  }
  {
    SCOPED_TRACE("no main window");
    Startup s;
    // The argument leaves out the main window; setup then skips its event handler and still
    // succeeds.
    EXPECT_EQ(s.run_setup(false), std::nullopt);
    EXPECT_FALSE(s.saw("set_window_event_handler main"));
  }
  {
    SCOPED_TRACE("a palette choice that is no choice");
    Startup s;
    // A stored palette shortcut that cannot be understood must not keep the application from
    // starting.
    s.settings.palette_hotkey = "hyper+x";
    EXPECT_EQ(s.run_setup(), std::nullopt);
  }
}

// Another program holding Super+Shift+D does not keep the application from starting: it runs without the
// dictation shortcut, marked as not registered.
TEST(Setup, ADictationShortcutThatIsTakenIsLoggedAndStartUpGoesOn) {
  Startup s;
  s.shell.refuse_shortcut(shortcut_handler::dictation_shortcut(), "Super+Shift+D is already taken by another program.");
  testing::internal::CaptureStderr();
  EXPECT_EQ(s.run_setup(), std::nullopt);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[hotkey] Super+Shift+D could not be registered (Super+Shift+D is already taken by another "
                     "program.); going on without it"),
            std::string::npos)
      << log;
  // This state belongs to shortcut_choice and not to the fixture. Setup has to mark the shortcut
  // as unregistered there, besides logging the refusal.
  EXPECT_FALSE(shortcut_choice::active_shortcut().registered);
  // The tray and the application menu come after the shortcut in the sequence, so finding both
  // shows that start-up went on.
  EXPECT_TRUE(s.saw("set_tray main-tray"));
  EXPECT_TRUE(s.saw("set_app_menu"));
  EXPECT_TRUE(s.shell.shortcuts().empty());
}

TEST(Setup, ClosingTheMainWindowHidesIt) {
  Startup s;
  ASSERT_EQ(s.run_setup(), std::nullopt);
  bool kept = false;
  // The request goes through on_main, and its result is read straight afterwards, so the test
  // depends on the call having finished by then.
  s.shell.on_main([&] { kept = s.shell.request_close("main"); });
  EXPECT_TRUE(kept);
  // The window must still exist, merely hidden. The assertion also guards the access on the next
  // line.
  ASSERT_TRUE(s.shell.window("main"));
  EXPECT_FALSE(s.shell.window("main")->visible);
}

TEST(Setup, ReadsItsSettingsAfreshFromTheRecord) {
  test_support::TempDir dir;
  // Must come before the first read, so that settings are looked up in the temporary folder.
  data_folder::set_data_dir_override(dir.path());
  EXPECT_EQ(setup::read_settings().palette_hotkey, "alt+p");
  settings::AppSettings changed;
  changed.hotkey = "right_shift";
  changed.overlay_x = 12.5;
  changed.tasks_enabled = false;
  // An empty result means that the save succeeded; otherwise it would carry a value and the reads
  // below would be pointless.
  ASSERT_EQ(settings::save_settings(changed), std::nullopt);
  auto s = setup::read_settings();
  EXPECT_EQ(s.hotkey, "right_shift");
  EXPECT_EQ(s.overlay_x, 12.5);
  // Only the horizontal position was set, so the vertical one must come back as absent and not as
  // zero.
  EXPECT_EQ(s.overlay_y, std::nullopt);
  EXPECT_FALSE(s.tasks_enabled);
  EXPECT_EQ(s.speech_engine, "whisper");
  // A settings file that cannot be read gives the defaults, and the application still starts.
  std::filesystem::remove(dir / "settings.json");
  // A folder under the file's name makes the read fail. The saved file has to be removed first,
  // since the two cannot share a name.
  std::filesystem::create_directory(dir / "settings.json");
  // The default comes back and not the right_shift read a moment ago, so an earlier result is not
  // reused when the read fails.
  EXPECT_EQ(setup::read_settings().hotkey, "right_option");
}

}  // namespace
