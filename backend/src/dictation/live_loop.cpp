#include "dictation/live_loop.hpp"

#include <chrono>

#include "common/log.hpp"
#include "dictation/dictation_services.hpp"

namespace live_loop {
namespace {

constexpr auto kTick = std::chrono::milliseconds(50);

bool superseded(const LiveContext& context) { return context.generation_counter->load() != context.generation; }

void auto_stop_check(window_shell::WindowShell& shell, const LiveContext& context) {
  if (context.maximum_seconds == 0) return;
  auto now = dictation_services::of(shell).clock.now();
  auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - context.start_time).count();
  if (elapsed < 0 || std::uint64_t(elapsed) < context.maximum_seconds) return;
  vx::log("safety", "auto-stop: the dictation reached its limit of {} s (the setting max_dictation_secs)",
          context.maximum_seconds);
  if (context.recording->exchange(false)) shell.emit("dictation-stop", nullptr);
}

}  // namespace

void live_loop(window_shell::WindowShell& shell, LiveContext& context) {
  while (context.recording->load() && !superseded(context)) {
    auto_stop_check(shell, context);
    if (context.recording->wait_clear_for(kTick)) return;
  }
}

}  // namespace live_loop
