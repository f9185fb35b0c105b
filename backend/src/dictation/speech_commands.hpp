#pragma once
// The choices of speech engine and local whisper model, and what the engine page needs to show them: each
// change is one settings update, checked against what this machine can do (the on-device recogniser must be
// supported; the cloud engine needs a saved key and is refused under Offline Lock).
#include <optional>
#include <string>

#include "common/json.hpp"
#include "platform/window_shell.hpp"

namespace speech_commands {

// {"appleAuthorized", "appleAvailable", "appleOnDeviceSupported", "autoResolvesTo", "engine", "groqKeyConfigured"}
vx::ordered_json get_speech_engine();
// Nothing, or the sentence why the engine was refused.
std::optional<std::string> set_speech_engine(window_shell::WindowShell& shell, const std::string& engine);
// {"model", "smallModelDownloaded"}
vx::ordered_json get_model_settings();
std::optional<std::string> set_model(const std::string& model);

}  // namespace speech_commands
