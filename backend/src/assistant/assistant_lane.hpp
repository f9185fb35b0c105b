#pragma once
// The assistant's one model lane.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/window_shell.hpp"

namespace settings {
struct AppSettings;
}

namespace assistant_lane {

// Starts the context monitor. The assistant engine is not in this build yet, so there is nothing to watch and
// no thread is started.
void start_context_monitor(window_shell::WindowShell& shell);

// The context tier of the next assistant engine start. Until the lane measures memory: tier 0.
std::uint8_t pick_context_tier(const settings::AppSettings& settings);

// Makes a catalogue model the assistant's: checks it, saves `assistant_model` when it changed and stops the
// engine so that the next start comes back with it. Nothing, or the error text.
std::optional<std::string> model_set(const std::filesystem::path& data_dir, const std::string& id);

}  // namespace assistant_lane
