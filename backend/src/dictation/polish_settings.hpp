#pragma once
// The two settings of AI polish as the front end changes them: whether clean-up is on (which starts or stops the
// clean-up engine) and which cloud provider, if any, polishes instead of the device. A provider is taken only
// with its key stored and while Offline Lock is off; keys are only asked whether they exist.
#include <filesystem>
#include <optional>
#include <string>

#include "common/json.hpp"

namespace polish_settings {

// {"provider": the stored provider, "keys": {"groq", "openai", "anthropic": whether a key is stored}}.
vx::json get_polish_settings();

// Nothing, or the sentence why the provider was not stored.
std::optional<std::string> set_polish_provider(const std::string& provider);

// Stores the switch and, once stored, starts or stops the clean-up engine to match; nothing or the sentence.
std::optional<std::string> set_ai_polish_enabled(const std::filesystem::path& data_dir, bool enabled);

}  // namespace polish_settings
