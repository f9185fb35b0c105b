#pragma once
// Choosing and deleting local models, and whether on-device clean-up can run. Each answers nothing on success
// or the sentence for the person; a refused change leaves settings, files and engines as they were.
#include <filesystem>
#include <optional>
#include <string>

#include "common/json.hpp"

namespace model_commands {

std::optional<std::string> delete_ai_model(const std::filesystem::path& data_dir, const std::string& id);
std::optional<std::string> set_active_ai_model(const std::filesystem::path& data_dir, const std::string& id);
// {runtime, modelInstalled, ramGb, needsRamGb, enoughRam, ready}
vx::json get_cleanup_readiness(const std::filesystem::path& data_dir);

}  // namespace model_commands
