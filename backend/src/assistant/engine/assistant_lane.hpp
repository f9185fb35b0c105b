#pragma once
// The assistant's one model lane.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/window_shell.hpp"

namespace settings {
struct AppSettings;
}

namespace assistant_lane {

class Holds;

// Releasing the guard counts its hold off and wakes the lane, which resumes once no hold remains.
class HoldGuard {
 public:
  explicit HoldGuard(Holds& holds) : holds_(&holds) {}
  ~HoldGuard();
  HoldGuard(const HoldGuard&) = delete;
  HoldGuard& operator=(const HoldGuard&) = delete;

 private:
  Holds* holds_;
};

// The holds that pause an assistant answer while the person dictates (one per running dictation).
class Holds {
 public:
  std::unique_ptr<HoldGuard> hold();
  unsigned count() const;
  // Blocks while any hold is kept.
  void wait_until_free() const;

 private:
  friend class HoldGuard;
  void release();
  mutable std::mutex mutex_;
  mutable std::condition_variable free_;
  unsigned count_ = 0;
};

// The process-wide holds.
Holds& holds();

// Starts the context monitor. The assistant engine is not in this build yet, so there is nothing to watch and
// no thread is started.
void start_context_monitor(window_shell::WindowShell& shell);

// The context tier of the next assistant engine start. Until the lane measures memory: tier 0.
std::uint8_t pick_context_tier(const settings::AppSettings& settings);

// Makes a catalogue model the assistant's: checks it, saves `assistant_model` when it changed and stops the
// engine so that the next start comes back with it. Nothing, or the error text.
std::optional<std::string> model_set(const std::filesystem::path& data_dir, const std::string& id);

}  // namespace assistant_lane
