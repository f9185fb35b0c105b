#include "assistant/engine/assistant_lane.hpp"

#include <system_error>

#include "common/failure.hpp"
#include "common/log.hpp"
#include "dictation/assistant_proc.hpp"
#include "dictation/model_catalogue.hpp"
#include "settings/settings.hpp"

namespace assistant_lane {

HoldGuard::~HoldGuard() { holds_->release(); }

std::unique_ptr<HoldGuard> Holds::hold() {
  std::lock_guard lock(mutex_);
  ++count_;
  return std::make_unique<HoldGuard>(*this);
}

unsigned Holds::count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

void Holds::wait_until_free() const {
  std::unique_lock lock(mutex_);
  free_.wait(lock, [this] { return count_ == 0; });
}

void Holds::release() {
  {
    std::lock_guard lock(mutex_);
    if (count_ > 0) --count_;
  }
  free_.notify_all();
}

Holds& holds() {
  static Holds process_holds;
  return process_holds;
}

void start_context_monitor(window_shell::WindowShell&) {
  vx::log("assistant", "the assistant engine is not in this build yet: no context monitor runs");
}

std::uint8_t pick_context_tier(const settings::AppSettings&) { return 0; }

std::optional<std::string> model_set(const std::filesystem::path& data_dir, const std::string& id) {
  const model_catalogue::ModelSpec* spec = model_catalogue::spec_for(id);
  if (!spec || spec->kind != "assistant") return std::string("Unknown model");
  try {
    std::error_code error;
    if (!std::filesystem::exists(model_catalogue::models_dir(data_dir) / spec->file, error))
      return std::string("Download this model first.");
  } catch (const vx::Failure& failure) {
    return std::string(failure.what());
  }
  bool changed = false;
  auto error = settings::update([&](settings::AppSettings& s) {
    changed = s.assistant_model != id;
    s.assistant_model = id;
  });
  if (error) return error;
  if (changed) assistant_proc::stop(data_dir);
  return std::nullopt;
}

}  // namespace assistant_lane
