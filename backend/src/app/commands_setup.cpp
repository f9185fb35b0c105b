// The first-run commands: whether the setup wizard is due, and marking it done.
#include <array>
#include <filesystem>
#include <system_error>

#include "app/app_handle.hpp"
#include "app/command_bodies.hpp"
#include "app/settings.hpp"
#include "common/log.hpp"

namespace command_bodies {
namespace {

using command_table::Args;

// A person who already has one of the English speech models has set up before, even without the flag (for
// example after the settings file was lost).
constexpr std::array<const char*, 3> kSpeechModels = {"ggml-tiny.en.bin", "ggml-base.en.bin", "ggml-small.en.bin"};

bool any_speech_model_installed(const std::filesystem::path& data_dir) {
  for (const char* name : kSpeechModels) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(data_dir / "models" / name, ec)) return true;
  }
  return false;
}

}  // namespace

void install_setup_commands(command_table::CommandTable& table) {
  table.implement("setup_needed", [](app_handle::AppHandle& app, const Args&) {
    bool needed = !settings::load_settings().setup_completed && !any_speech_model_installed(app.data_dir());
    return command_table::ok(needed);
  });
  table.implement("complete_setup", [](auto&, const Args&) {
    if (auto error = settings::update([](settings::AppSettings& record) { record.setup_completed = true; })) {
      return command_table::fail(*error);
    }
    vx::log("setup", "marked complete");
    return command_table::ok();
  });
}

}  // namespace command_bodies
