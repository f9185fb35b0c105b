#include "dictation/engine_links.hpp"

#include <mutex>

#include "common/failure.hpp"

namespace engine_links {
namespace {

// Building engine arguments throws, since no usable value exists; the other entries answer
// quietly: not healthy, tier 0, chats quiet.
Links least_links() {
  Links l;
  l.base_engine_args = [](const std::string&, std::uint16_t, std::uint32_t, std::uint32_t) -> std::vector<std::string> {
    throw vx::Failure("The engine's arguments are not known in this build.");
  };
  l.assistant_engine_args = l.base_engine_args;
  l.health_ok = [](std::uint16_t, const std::optional<std::string>&, std::chrono::milliseconds) { return false; };
  l.pick_context_tier = [](const settings::AppSettings&) { return std::uint8_t(0); };
  l.governor_started = [](std::uint8_t, std::uint64_t) {};
  l.governor_stopped = [] {};
  l.assistant_model_set = [](const std::filesystem::path&, const std::string&) -> std::optional<std::string> {
    return std::string("The Assistant is not part of this build yet.");
  };
  l.chats_is_quiet = [] { return true; };
  return l;
}

std::mutex mutex;
// Built on the first call, which both callers make while holding the mutex.
Links& current() {
  static Links installed = least_links();
  return installed;
}

// An empty entry leaves the present one in place, so several installs can each supply a part.
template <typename F>
void take(F& into, F& from) {
  if (from) into = std::move(from);
}

}  // namespace

// The reference stays valid for later use and shows later installs; the lock covers just the
// lookup.
const Links& links() {
  std::lock_guard lock(mutex);
  return current();
}

void install(Links r) {
  std::lock_guard lock(mutex);
  Links& c = current();
  take(c.base_engine_args, r.base_engine_args);
  take(c.assistant_engine_args, r.assistant_engine_args);
  take(c.health_ok, r.health_ok);
  take(c.pick_context_tier, r.pick_context_tier);
  take(c.governor_started, r.governor_started);
  take(c.governor_stopped, r.governor_stopped);
  take(c.assistant_model_set, r.assistant_model_set);
  take(c.chats_is_quiet, r.chats_is_quiet);
}

}  // namespace engine_links
