// The settings file: loading with its corrections, saving whole, crashes and concurrent changes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "settings/settings.hpp"
#include "settings/settings_folder.hpp"
#include "support/full_disk.hpp"
#include "support/temp_dir.hpp"

namespace {

using settings::AppSettings;
using test_support::SettingsFolderTest;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

class SettingsStorage : public SettingsFolderTest {};

TEST_F(SettingsStorage, NoFileGivesTheDefaultsSilentlyAndCreatesNothing) {
  CaptureStderr();
  AppSettings record = settings::load_settings();
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(record, AppSettings{});
  EXPECT_EQ(record.brain_model, "qwen3-4b");
  EXPECT_TRUE(record.assistant_runtime);
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST_F(SettingsStorage, AssistantRuntimeIsOnUntilThePersonChose) {
  struct Case {
    const char* text;
    bool runtime;
  } cases[] = {
      {"{}", true},
      {R"({"assistant_runtime": false, "assistant_runtime_chosen": false})", true},
      {R"({"assistant_runtime": false, "assistant_runtime_chosen": true})", false},
      {R"({"assistant_runtime_chosen": true})", false},  // a missing key reads as off
      {R"({"assistant_runtime": true, "assistant_runtime_chosen": true})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    write_settings(c.text);
    EXPECT_EQ(settings::load_settings().assistant_runtime, c.runtime);
  }
  write_settings("{}");
  AppSettings record = settings::load_settings();
  record.assistant_runtime = true;
  EXPECT_EQ(record, AppSettings{});
}

TEST_F(SettingsStorage, ANameThatIsNoCleanupModelIsReplacedAndLogged) {
  struct Case {
    const char* stored;
    const char* logged;
  } cases[] = {
      {"qwen-1.5b", "[settings] cleanup model 'qwen-1.5b' cannot do cleanup — using 'qwen3-4b' instead\n"},
      {"", "[settings] cleanup model '' cannot do cleanup — using 'qwen3-4b' instead\n"},
      {"whisper-base", "[settings] cleanup model 'whisper-base' cannot do cleanup — using 'qwen3-4b' instead\n"},
      {"qwen3.5-4b", "[settings] cleanup model 'qwen3.5-4b' cannot do cleanup — using 'qwen3-4b' instead\n"},
      {"qwen3-4b", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    write_settings(vx::json{{"brain_model", c.stored}, {"model", "small"}}.dump());
    CaptureStderr();
    AppSettings record = settings::load_settings();
    EXPECT_EQ(GetCapturedStderr(), c.logged);
    EXPECT_EQ(record.brain_model, "qwen3-4b");
    EXPECT_EQ(record.model, "small");  // the rest of the file stands
  }
  // The corrected name reaches the file with the next save, and the line is not written again.
  write_settings(R"({"brain_model": "qwen-1.5b"})");
  CaptureStderr();
  ASSERT_EQ(settings::update([](AppSettings&) {}), std::nullopt);
  GetCapturedStderr();
  EXPECT_NE(read_settings().find("\"brain_model\": \"qwen3-4b\""), std::string::npos);
  CaptureStderr();
  settings::load_settings();
  EXPECT_EQ(GetCapturedStderr(), "");
}

// Loading a file that does not read gives the defaults without a word; the save that follows once replaced it
// unseen, so the person's settings were gone and Offline Lock was off. Now the file is kept aside first, under a
// name of its own, that save is refused with a sentence naming it, the next one starts the file afresh, and
// Offline Lock reads on until the person turns it off.
TEST_F(SettingsStorage, ABrokenFileIsKeptAsideWithAWordAndOfflineLockStaysOn) {
  using namespace std::string_literals;
  for (const std::string& bytes : {"{\"model\": \"small\""s, R"({"model": "small", "hotkey": 5})"s, "\xEF\xBB\xBF{}"s,
                                   "\x00\x01garbled\xff"s}) {
    SCOPED_TRACE(bytes);
    test_support::TempDir folder;
    data_folder::set_data_dir_override(folder.path());
    std::FILE* f = std::fopen((folder / "settings.json").c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    AppSettings guarded;
    guarded.offline_lock = true;
    CaptureStderr();
    EXPECT_EQ(settings::load_settings(), guarded);
    EXPECT_EQ(GetCapturedStderr(), "");

    CaptureStderr();
    const auto refused = settings::update([](AppSettings& r) { r.code_mode = true; });
    GetCapturedStderr();
    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
      if (entry.path().filename().string().rfind("settings.json.unreadable-", 0) == 0) aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(vx::read_text_file(aside[0]), bytes);
    EXPECT_EQ(refused, "Voxmere could not read settings.json, so it is kept as " + aside[0].filename().string() +
                           " and nothing was saved. Save again to start it afresh.");
    EXPECT_FALSE(std::filesystem::exists(folder / "settings.json")) << "a refused save wrote the file";
    EXPECT_EQ(settings::load_settings(), guarded) << "the kept copy is the only record: Offline Lock stays on";

    ASSERT_EQ(settings::update([](AppSettings& r) { r.code_mode = true; }), std::nullopt);
    AppSettings expected = guarded;
    expected.code_mode = true;
    EXPECT_EQ(vx::read_text_file(folder / "settings.json"), settings::to_json_text(expected));
    CaptureStderr();  // the new file reads: nothing more is set aside
    ASSERT_EQ(settings::update([](AppSettings& r) { r.offline_lock = false; }), std::nullopt);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_FALSE(settings::load_settings().offline_lock) << "the person turned it off";
  }
}

TEST_F(SettingsStorage, AnEmptyFileIsReplacedAndAFolderIsLeftAsItIs) {
  write_settings("");
  ASSERT_EQ(settings::update([](AppSettings& r) { r.code_mode = true; }), std::nullopt);
  EXPECT_NE(read_settings().find("\"code_mode\": true"), std::string::npos);
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    EXPECT_EQ(entry.path().filename(), "settings.json");

  std::filesystem::remove(settings_file());
  std::filesystem::create_directory(settings_file());  // a folder where the file should be
  AppSettings guarded;
  guarded.offline_lock = true;
  EXPECT_EQ(settings::load_settings(), guarded);
  CaptureStderr();
  EXPECT_NE(settings::update([](AppSettings& r) { r.code_mode = true; }), std::nullopt);
  GetCapturedStderr();
  EXPECT_TRUE(std::filesystem::is_directory(settings_file()));
}

TEST_F(SettingsStorage, AFileThatCannotBeMovedAsideIsNeverOverwritten) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not hold back the superuser";
  write_settings("garbled");
  std::filesystem::permissions(folder.path(), std::filesystem::perms(0500));  // no renames in the folder
  auto error = settings::update([](AppSettings& r) { r.code_mode = true; });
  std::filesystem::permissions(folder.path(), std::filesystem::perms(0700));
  ASSERT_NE(error, std::nullopt);
  EXPECT_EQ(error->rfind("Voxmere could not read settings.json and could not move it aside, so nothing was saved: ", 0),
            0u);
  EXPECT_EQ(read_settings(), "garbled");
}

TEST_F(SettingsStorage, SaveWritesTheWholeRecordLaidOutAndReadsBackEqual) {
  AppSettings record;
  record.model = "small";
  record.overlay_x = 812.5;
  record.overlay_hidden = {"prompts"};
  record.keep_awake_battery_floor = 5;
  ASSERT_EQ(settings::save_settings(record), std::nullopt);

  std::string text = read_settings();
  EXPECT_EQ(text, settings::to_json_text(record));
  EXPECT_EQ(text.rfind("{\n  \"model\": \"small\",\n  \"speech_engine\": \"whisper\",\n", 0), 0u);
  EXPECT_NE(text.find("\n  \"overlay_order\": [],\n"), std::string::npos);
  EXPECT_NE(text.find("\n  \"overlay_hidden\": [\n    \"prompts\"\n  ],\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with(",\n  \"assistant_model\": \"qwen3.5-4b\"\n}")) << text;
  EXPECT_EQ(settings::load_settings(), record);
  EXPECT_FALSE(std::filesystem::exists(folder / "settings.json.tmp"));
}

// A save writes a temporary file of its own name: whatever another writer left under a fixed one is not in its
// way, and it is left as it is.
TEST_F(SettingsStorage, ASaveIsNotStoppedByWhatHoldsAnOldTemporaryName) {
  write_settings("{}");
  std::filesystem::create_directory(folder / "settings.json.tmp");
  AppSettings record;
  record.hotkey = "right_option";
  CaptureStderr();
  EXPECT_EQ(settings::save_settings(record), std::nullopt);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(read_settings(), settings::to_json_text(record));
  EXPECT_TRUE(std::filesystem::is_directory(folder / "settings.json.tmp"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()), 2)
      << "the save left a temporary file behind";
}

TEST_F(SettingsStorage, SavingWithoutADataFolderFailsAndWritesNothing) {
  data_folder::set_data_dir_override(folder / "missing");
  CaptureStderr();
  EXPECT_EQ(settings::save_settings(AppSettings{}), "That file or folder could not be found.");
  EXPECT_EQ(settings::update([](AppSettings& r) { r.code_mode = true; }), "That file or folder could not be found.");
  GetCapturedStderr();
  EXPECT_FALSE(std::filesystem::exists(folder / "missing"));

  data_folder::set_data_dir_override("");
  EXPECT_EQ(settings::settings_path(), std::nullopt);
  EXPECT_EQ(settings::save_settings(AppSettings{}), "no data directory");
  EXPECT_EQ(settings::load_settings(), AppSettings{});
}

TEST_F(SettingsStorage, ASaveOverAFolderIsRefusedWithOurSentenceAndLeavesNoTemporaryFile) {
  std::filesystem::create_directory(settings_file());
  CaptureStderr();
  EXPECT_EQ(settings::save_settings(AppSettings{}), "That is a folder, not a file.");
  GetCapturedStderr();
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    EXPECT_EQ(entry.path().filename(), "settings.json");
}

TEST_F(SettingsStorage, ARecordThatCannotBeWrittenAsJsonLeavesTheFileAlone) {
  write_settings(R"({"model": "small"})");
  AppSettings record;
  record.input_device = "Mic \xff";  // not UTF-8
  auto error = settings::save_settings(record);
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("UTF-8"), std::string::npos) << *error;
  EXPECT_EQ(read_settings(), R"({"model": "small"})");
}

TEST_F(SettingsStorage, TwoSavesAtOnceLeaveOneCompleteRecord) {
  AppSettings first, second;
  first.model = "tiny";
  first.overlay_order = std::vector<std::string>(200, "scratchpad");  // a larger file, so writes take longer
  second.model = "small";
  second.input_device = std::string(5000, 'm');
  for (int round = 0; round < 30; ++round) {
    std::optional<std::string> a, b;
    std::thread one([&] { a = settings::save_settings(first); });
    std::thread two([&] { b = settings::save_settings(second); });
    one.join();
    two.join();
    EXPECT_EQ(a, std::nullopt);
    EXPECT_EQ(b, std::nullopt);
    AppSettings stored = settings::from_json_text(read_settings());
    EXPECT_TRUE(stored == first || stored == second);
  }
}

// A process killed at any moment of a save leaves "settings.json" holding the old or the new record whole.
TEST_F(SettingsStorage, AKilledSaverNeverLeavesABrokenFile) {
  AppSettings odd, even;
  odd.model = "tiny";
  odd.input_device = std::string(20000, 'o');
  even.model = "small";
  even.input_device = std::string(30000, 'e');
  ASSERT_EQ(settings::save_settings(odd), std::nullopt);

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay_us(0, 15000);
  for (int kill_round = 0; kill_round < 120; ++kill_round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (unsigned i = 0;; ++i) settings::save_settings(i % 2 ? odd : even);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    std::string text = read_settings();
    AppSettings stored;
    ASSERT_NO_THROW(stored = settings::from_json_text(text)) << "round " << kill_round << ": " << text.size();
    ASSERT_TRUE(stored == odd || stored == even) << "round " << kill_round;
  }
}

// Changes made through `update` on two threads at once are all kept.
TEST_F(SettingsStorage, ConcurrentChangesAreNeverLost) {
  constexpr int kTimes = 1000;
  std::optional<std::string> failure;
  std::mutex failure_mutex;
  auto run = [&](auto change) {
    for (int i = 0; i < kTimes; ++i) {
      if (auto error = settings::update(change)) {
        std::lock_guard lock(failure_mutex);
        failure = error;
      }
    }
  };
  std::thread pictures(run, [](AppSettings& r) { r.overlay_custom_rev += 1; });
  std::thread clock(run, [](AppSettings& r) {
    r.update_last_check += 1;
    r.electron_focus = !r.electron_focus;
  });
  pictures.join();
  clock.join();
  EXPECT_EQ(failure, std::nullopt);
  AppSettings stored = settings::load_settings();
  EXPECT_EQ(stored.overlay_custom_rev, std::uint64_t(kTimes));
  EXPECT_EQ(stored.update_last_check, kTimes);
  EXPECT_TRUE(stored.electron_focus);  // toggled an even number of times
}

// Two setters of different keys at once, while a reader keeps reading the file: both last values are kept, the
// reader never meets an empty or torn file, and Offline Lock stays on throughout.
TEST_F(SettingsStorage, SettersAtOnceKeepBothValuesAndTheFileIsAlwaysWhole) {
  constexpr int kTimes = 300;
  ASSERT_EQ(settings::update([](AppSettings& r) { r.offline_lock = true; }), std::nullopt);
  std::atomic<bool> done{false};
  std::atomic<int> broken_reads{0};
  std::thread reader([&] {
    while (!done) {
      try {
        const auto text = vx::read_text_file(settings_file());
        if (!text || !settings::from_json_text(*text).offline_lock) ++broken_reads;
      } catch (const std::exception&) {
        ++broken_reads;
      }
    }
  });
  std::atomic<int> failures{0};
  std::thread devices([&] {
    for (int i = 1; i <= kTimes; ++i)
      if (settings::update([&](AppSettings& r) { r.input_device = "Mic " + std::to_string(i); })) ++failures;
  });
  std::thread minutes([&] {
    for (int i = 1; i <= kTimes; ++i)
      if (settings::update([&](AppSettings& r) { r.keep_awake_default_minutes = std::uint64_t(i); })) ++failures;
  });
  devices.join();
  minutes.join();
  done = true;
  reader.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(broken_reads, 0) << "reads that found no whole record with Offline Lock on";
  const AppSettings stored = settings::load_settings();
  EXPECT_EQ(stored.input_device, "Mic " + std::to_string(kTimes));
  EXPECT_EQ(stored.keep_awake_default_minutes, std::uint64_t(kTimes));
  EXPECT_TRUE(stored.offline_lock);
}

TEST_F(SettingsStorage, AChangeThatThrowsSavesNothing) {
  write_settings(R"({"model": "small"})");
  EXPECT_THROW(settings::update([](AppSettings& r) {
                 r.model = "tiny";
                 throw std::runtime_error("stop");
               }),
               std::runtime_error);
  EXPECT_EQ(read_settings(), R"({"model": "small"})");
  EXPECT_EQ(settings::update([](AppSettings& r) { r.model = "tiny"; }), std::nullopt);  // the lock was released
}

// On a disk filled to the last byte by a writer that takes every block that comes free, a save once truncated
// "settings.json" to write it in place, and the freed blocks were gone before the text was in: the file was left
// empty or torn, Offline Lock was off and setup had to be done again. Every save is now refused with one
// sentence and the file stays byte for byte as it was, also once the space is back.
TEST_F(SettingsStorage, SavesOnAFullDiskAreRefusedAndLeaveTheFileAsItWas) {
  test_support::FullDisk disk(4 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "a tmpfs of the test's own cannot be mounted here (" << disk.why_not_mounted()
                                    << "); only root may mount one";
  data_folder::set_data_dir_override(disk.path());
  ASSERT_EQ(settings::update([](AppSettings& r) {
              r.offline_lock = true;
              r.setup_completed = true;
              r.input_device = std::string(3000, 'd');
            }),
            std::nullopt);
  const auto before = vx::read_binary_file(disk / "settings.json");
  disk.fill();
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const std::string device = round % 2 ? std::string(6000, 'm') : "USB";
    CaptureStderr();
    const auto error = settings::update([&](AppSettings& r) { r.input_device = device; });
    GetCapturedStderr();
    EXPECT_EQ(error, "The disk is full, so nothing was saved.");
    EXPECT_EQ(vx::read_binary_file(disk / "settings.json"), before);
  }
  disk.free_space();
  EXPECT_EQ(vx::read_binary_file(disk / "settings.json"), before);
  const AppSettings stored = settings::load_settings();
  EXPECT_TRUE(stored.offline_lock);
  EXPECT_TRUE(stored.setup_completed);
  for (const auto& entry : std::filesystem::directory_iterator(disk.path()))
    EXPECT_EQ(entry.path().filename(), "settings.json") << "a save left a file behind";
  EXPECT_EQ(settings::update([](AppSettings& r) { r.input_device = "USB"; }), std::nullopt);
}

}  // namespace
