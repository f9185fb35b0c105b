// The assistant's switches: its mode (runtime, agent or chat mode), whether the profile may go to a cloud engine,
// and the assistant itself on or off.
#include <thread>

#include "assistant/agent/assistant_agent.hpp"
#include "assistant/chat/assistant_chat.hpp"
#include "assistant/chat/tray_assistant.hpp"
#include "common/failure.hpp"
#include "common/utf8.hpp"
#include "library/floating_icon.hpp"
#include "settings/settings.hpp"
#include "tasks/task_add_window.hpp"
#include "common/threads.hpp"

namespace assistant_chat {
namespace {

struct Flags {
  bool runtime, agent;
};

// The change of flags in one update; whether the mode in force changed.
bool save_flags(const std::function<void(settings::AppSettings&)>& change) {
  bool changed = false;
  auto error = settings::update([&](settings::AppSettings& s) {
    const Flags before{s.assistant_runtime, s.assistant_agent_mode};
    change(s);
    changed = before.runtime != s.assistant_runtime || before.agent != s.assistant_agent_mode;
  });
  if (error) throw vx::Failure(*error);
  return changed;
}

void tell_agent(const AppBackend& backend) {
  vx::spawn_background("agent-mode-off", [backend] { assistant_agent::mode_switched(backend); });
}

}  // namespace

std::string set_mode(const AppBackend& backend, const std::string& mode) {
  const std::string name(utf8::trim_white_space(mode));
  Flags flags{};
  if (name == "new")
    flags = {true, false};
  else if (name == "agent")
    flags = {false, true};
  else if (name == "classic")
    flags = {false, false};
  else
    throw vx::Failure("Choose New brain, Agent mode or Classic.");
  const bool changed = save_flags([&](settings::AppSettings& s) {
    s.assistant_runtime = flags.runtime;
    s.assistant_agent_mode = flags.agent;
    s.assistant_runtime_chosen = true;
  });
  if (changed) tell_agent(backend);
  backend.emit("assistant-runtime", flags.runtime);
  backend.emit("assistant-agent-mode", flags.agent);
  backend.emit("assistant-mode", name);
  return name;
}

bool set_runtime(const AppBackend& backend, bool enabled) {
  const bool changed = save_flags([&](settings::AppSettings& s) {
    s.assistant_runtime = enabled;
    s.assistant_runtime_chosen = true;
  });
  if (changed) tell_agent(backend);
  backend.emit("assistant-runtime", enabled);
  return enabled;
}

bool set_agent_mode(const AppBackend& backend, bool enabled) {
  const bool changed = save_flags([&](settings::AppSettings& s) {
    s.assistant_agent_mode = enabled;
    // Runtime mode is read as on until it is chosen; switching agent mode on chooses it off, so that agent mode
    // is the mode in force.
    if (enabled && !s.assistant_runtime_chosen) {
      s.assistant_runtime = false;
      s.assistant_runtime_chosen = true;
    }
  });
  if (changed) tell_agent(backend);
  backend.emit("assistant-agent-mode", enabled);
  return enabled;
}

bool set_share_profile(const AppBackend& backend, bool enabled) {
  if (auto error = settings::update([&](settings::AppSettings& s) { s.assistant_cloud_share_profile = enabled; }))
    throw vx::Failure(*error);
  backend.emit("assistant-cloud-share-profile", enabled);
  return enabled;
}

vx::ordered_json enabled_set(const AppBackend& backend, bool enabled) {
  window_shell::WindowShell& shell = backend.shell();
  vx::ordered_json status = assistant_lane::enabled_set(shell, enabled);
  floating_icon::apply_overlay_layout_with(shell, true);
  if (!enabled && task_add_window::ASSISTANT_MODE && (task_add_window::VISIBLE || task_add_window::open_or_opening()))
    task_add_window::close(shell);
  tray_assistant::sync_soon(shell);
  backend.emit("assistant-enabled", enabled);
  return status;
}

}  // namespace assistant_chat
