#pragma once
// The shared, in-memory state behind dictation: a row of independent cells, each a shared pointer to one atomic
// or one mutex-guarded value, so that a cell can be handed on its own to a thread (the worker, the capture
// callback, a timer). Start-up builds it once and hands it to the window shell as managed state
// (dictation_services::Dictation carries it); nothing in it is stored.
//
// The recording itself is kept per dictation: `recording_take` holds the current dictation's `Take` (its samples
// and their rate), and each start puts a fresh one in its place. A worker, its live loop and its capture stream
// keep their own take, so a dictation that starts while the previous one is still being copied out cannot empty
// or grow the previous recording.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/files.hpp"

namespace dictation_state {

using Instant = std::chrono::steady_clock::time_point;

// One value behind its own mutex, held for a single read, store, take or copy.
template <typename T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  // Leaves the default value behind.
  T take() {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, T{});
  }
  template <typename F>
  auto with(F&& f) {
    std::lock_guard lock(mutex_);
    return f(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

// The recording flag: an atomic boolean that a waiter can sleep on until it clears.
class RecordingFlag {
 public:
  bool load() const { return value_.load(); }
  void store(bool on) {
    value_.store(on);
    if (!on) wake();
  }
  bool exchange(bool on) {
    bool was = value_.exchange(on);
    if (!on) wake();
    return was;
  }
  // Sleeps until the flag is clear or the time has passed; true when it is clear.
  bool wait_clear_for(std::chrono::milliseconds pause) const {
    std::unique_lock lock(mutex_);
    return cleared_.wait_for(lock, pause, [this] { return !value_.load(); });
  }

 private:
  void wake() {
    { std::lock_guard lock(mutex_); }
    cleared_.notify_all();
  }
  std::atomic<bool> value_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable cleared_;
};

// One dictation's recording: mono samples, nominally −1…1, at the capture sample rate.
struct Take {
  Guarded<std::vector<float>> samples;
  Guarded<std::uint32_t> sample_rate{16000};
};

struct PendingNote {
  std::string text;
  std::optional<vx::Bytes> wav;
};

struct DictationState {
  std::shared_ptr<RecordingFlag> recording = std::make_shared<RecordingFlag>();
  std::shared_ptr<std::atomic<bool>> shortcut_held = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<Guarded<std::optional<Instant>>> shortcut_pressed_at =
      std::make_shared<Guarded<std::optional<Instant>>>();
  std::shared_ptr<Guarded<std::optional<Instant>>> last_key_down_at =
      std::make_shared<Guarded<std::optional<Instant>>>();
  std::shared_ptr<std::atomic<bool>> quick_tap = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> hands_free = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<std::uint64_t>> generation = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<std::atomic<std::uint64_t>> cancelled_generation =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<std::atomic<bool>> finishing = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<Guarded<std::optional<Instant>>> single_key_pressed_at =
      std::make_shared<Guarded<std::optional<Instant>>>();
  // The current dictation's recording (samples and rate); replaced, never emptied, by each start.
  std::shared_ptr<Guarded<std::shared_ptr<Take>>> recording_take =
      std::make_shared<Guarded<std::shared_ptr<Take>>>(std::make_shared<Take>());
  std::shared_ptr<Guarded<std::string>> last_delivered_text = std::make_shared<Guarded<std::string>>();
  std::shared_ptr<Guarded<std::optional<PendingNote>>> pending_note =
      std::make_shared<Guarded<std::optional<PendingNote>>>();

  // The current take (the one the last start made).
  std::shared_ptr<Take> take() const { return recording_take->get(); }
  // Recording, or a cancelled dictation still finishing.
  bool busy() const { return recording->load() || finishing->load(); }
};

// Whole seconds since 1970 of the last dictation start and of the last saved History row; 0 until the first.
inline std::atomic<std::int64_t> LAST_DICTATION_AT{0};

// Whole seconds since 1970-01-01 UTC now; 0 when the clock reads earlier.
std::int64_t unix_now();

}  // namespace dictation_state
