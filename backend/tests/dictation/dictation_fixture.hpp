#pragma once
// A memory shell with its own dictation record on a clock the test moves, a temporary data folder, and helpers
// to wait for what the worker threads do.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dictation/dictation_services.hpp"
#include "library/history_db.hpp"
#include "platform/data_folder.hpp"
#include "platform/memory_shell.hpp"
#include "settings/settings.hpp"
#include "support/temp_dir.hpp"

namespace test_support {

// A monotonic clock that only moves when the test says; sleepers wake once it has passed their time.
class ManualClock {
 public:
  dictation_state::Instant now() const {
    std::lock_guard lock(mutex_);
    return start_ + offset_;
  }
  void sleep(std::chrono::milliseconds pause) {
    std::unique_lock lock(mutex_);
    auto until = offset_ + pause;
    ++sleepers_;
    moved_.notify_all();
    moved_.wait(lock, [&] { return released_ || offset_ >= until; });
    --sleepers_;
    moved_.notify_all();
  }
  // Wakes every sleeper for good and waits until none is left (the end of a test).
  void release_all() {
    std::unique_lock lock(mutex_);
    released_ = true;
    moved_.notify_all();
    moved_.wait_for(lock, std::chrono::seconds(10), [&] { return sleepers_ == 0; });
  }
  void advance(std::chrono::milliseconds by) {
    {
      std::lock_guard lock(mutex_);
      offset_ += by;
    }
    moved_.notify_all();
  }
  // Waits until at least n threads sleep on the clock.
  void wait_for_sleepers(int n) {
    std::unique_lock lock(mutex_);
    moved_.wait_for(lock, std::chrono::seconds(10), [&] { return sleepers_ >= n; });
  }
  dictation_services::Clock as_clock() {
    return {[this] { return now(); }, [this](std::chrono::milliseconds d) { sleep(d); }};
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable moved_;
  dictation_state::Instant start_ = std::chrono::steady_clock::now();
  std::chrono::milliseconds offset_{0};
  int sleepers_ = 0;
  bool released_ = false;
};

// Polls until the condition holds (at most 10 s); answers whether it did.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return condition();
}

class DictationFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    data_folder::set_data_dir_override(dir.path());
    dictation->clock = clock.as_clock();
    dictation_services::install(shell, dictation);
    shell.start();
  }
  void TearDown() override {
    // Workers hold the shell: every one must have ended before it goes.
    dictation->state->recording->store(false);
    dictation->state->quick_tap->store(false);
    clock.release_all();
    EXPECT_TRUE(eventually([&] { return dictation->running_workers->load() == 0; }));
    shell.stop();
    dictation_services::install_services({});
  }

  std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    for (const auto& e : shell.events()) names.push_back(e.name);
    return names;
  }
  int count_of(const std::string& name) const {
    int n = 0;
    for (const auto& e : shell.events()) n += e.name == name;
    return n;
  }
  std::optional<vx::json> last_payload(const std::string& name) const {
    std::optional<vx::json> payload;
    for (const auto& e : shell.events())
      if (e.name == name) payload = e.payload;
    return payload;
  }
  bool recording() const { return dictation->state->recording->load(); }
  // The text of the newest History row (empty without one).
  static std::string last_history_text() {
    auto db = history_db::open_history_db();
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db.get(), "SELECT formattedText FROM History ORDER BY id DESC LIMIT 1", -1, &s, nullptr);
    std::string text = sqlite3_step(s) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(s, 0)) : "";
    sqlite3_finalize(s);
    return text;
  }
  void wait_for_workers() {
    ASSERT_TRUE(eventually([&] { return dictation->running_workers->load() == 0; }));
  }
  // A microphone that delivers `seconds` of the same sample value at `rate`.
  void add_microphone(float value = 0.0f, double seconds = 30, std::uint32_t rate = 16000, std::string name = "Desk mic") {
    audio_capture::ScriptedDevice device;
    device.name = std::move(name);
    device.config = {1, rate, audio_capture::SampleFormat::F32};
    device.frames.assign(std::size_t(seconds * rate), value);
    shell.microphones().add_device(std::move(device));
    shell.microphones().set_default(0);
  }

  TempDir dir;
  memory_shell::MemoryShell shell;
  ManualClock clock;
  std::shared_ptr<dictation_services::Dictation> dictation = std::make_shared<dictation_services::Dictation>();
};

}  // namespace test_support
