#include "platform/input_state.hpp"
#include "platform/installed.hpp"

namespace input_state {
namespace {
platform_installed::Installed<InputState>& installed() {
  static platform_installed::Installed<InputState> service(make_x11_input_state);
  return service;
}
}  // namespace

std::shared_ptr<InputState> input_state() { return installed().get(); }
void set_input_state(std::shared_ptr<InputState> replacement) { installed().set(std::move(replacement)); }

std::uint32_t MemoryInputState::modifier_flags() {
  std::function<void(MemoryInputState&)> hook;
  {
    std::lock_guard lock(mutex_);
    ++reads_;
    hook = hook_;
  }
  if (hook) hook(*this);
  std::lock_guard lock(mutex_);
  return flags_;
}

Counters MemoryInputState::counters() {
  std::lock_guard lock(mutex_);
  return counters_;
}

void MemoryInputState::set_modifiers(std::uint32_t flags) {
  std::lock_guard lock(mutex_);
  flags_ = flags;
}

void MemoryInputState::click(int button) {
  std::lock_guard lock(mutex_);
  if (button == 1) ++counters_.left;
  else if (button == 3) ++counters_.right;
  else ++counters_.other;
}

void MemoryInputState::press_key() {
  std::lock_guard lock(mutex_);
  ++counters_.keys;
}

void MemoryInputState::on_modifier_read(std::function<void(MemoryInputState&)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

std::size_t MemoryInputState::modifier_reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

}  // namespace input_state
