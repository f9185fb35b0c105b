// The first-run commands: whether the setup wizard is due, marking it done, and the acceptance of the terms
// ("agreement.json" in the data folder: the accepted version and when).
#include <array>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "app/agreement.hpp"
#include "app/app_context.hpp"
#include "app/app_handle.hpp"
#include "app/command_bodies.hpp"
#include "settings/settings.hpp"
#include "common/files.hpp"
#include "common/json.hpp"
#include "common/log.hpp"

namespace command_bodies {
namespace {

using command_table::Args;

// A person who already has one of the English speech models has set up before, even without the flag (for
// example after the settings file was lost).
constexpr std::array<const char*, 3> kSpeechModels = {"ggml-tiny.en.bin", "ggml-base.en.bin", "ggml-small.en.bin"};

// One of the listed models is enough: with only "ggml-base.en.bin" present, the loop returns true
// at the second name. Files under other names do not count.
bool any_speech_model_installed(const std::filesystem::path& data_dir) {
  for (const char* name : kSpeechModels) {
    std::error_code ec;
    // The form with an error code does not throw, so a missing or unreadable models folder simply
    // counts as no model. Links are followed, so a link to a model file counts as well.
    if (std::filesystem::is_regular_file(data_dir / "models" / name, ec)) return true;
  }
  return false;
}

using agreement::agreement_file;
using agreement::kTermsVersion;
using agreement::stored_acceptance;

// Answers the current terms version and how the stored acceptance relates to it. If "1" was
// accepted and the current version is "2", accepted is false, acceptedAt is null and
// previousVersion is "1". If the versions match, acceptedAt is the stored time and previousVersion
// is null. With no stored version, both are null.
vx::json agreement_record(const std::filesystem::path& data_dir) {
  vx::json stored = stored_acceptance(data_dir);
  // A version that is missing or not a string is treated as none, so it counts neither as accepted
  // nor as a previous version.
  std::string version = stored.contains("version") && stored["version"].is_string() ? stored["version"] : "";
  bool accepted = version == kTermsVersion;
  vx::json record = {
      {"version", kTermsVersion},
      {"accepted", accepted},
      {"acceptedAt", accepted && stored.contains("acceptedAt") ? stored["acceptedAt"] : vx::json(nullptr)},
      {"previousVersion", !version.empty() && !accepted ? vx::json(version) : vx::json(nullptr)},
      {"eulaUrl", std::string(app_context::kMakerSite) + "/eula"},
      {"privacyUrl", std::string(app_context::kMakerSite) + "/privacy"},
  };
  return record;
}

}  // namespace

void install_setup_commands(command_table::CommandTable& table) {
  table.implement("setup_needed", [](app_handle::AppHandle& app, const Args&) {
    // Both signs must be absent for the wizard to be due. The models folder is looked at only when
    // the flag is not set.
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
  table.implement("get_agreement", [](app_handle::AppHandle& app, const Args&) {
    return command_table::ok(agreement_record(app.data_dir()));
  });
  table.implement("accept_agreement", [](app_handle::AppHandle& app, const Args& args) {
    // The page sends the version it showed. If that is not the current one, the acceptance is
    // refused, so nobody accepts terms they were not shown.
    if (args.text("version") != kTermsVersion) {
      return command_table::fail("This agreement has been updated. Please read the new version.");
    }
    std::filesystem::path dir = app.data_dir();
    std::error_code ec;
    // The order matters: create_directories returns false for a folder that already exists, so
    // that case has to be settled first by is_directory. An empty path is refused before either is
    // asked.
    if (dir.empty() || (!std::filesystem::is_directory(dir, ec) && !std::filesystem::create_directories(dir, ec))) {
      return command_table::fail("Could not find the app's data folder.");
    }
    // Whole seconds since the Unix epoch, stored as a plain number.
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    vx::json stored = {{"version", kTermsVersion}, {"acceptedAt", now.count()}};
    // Asked before the write, because the write replaces the whole file. A refusal ends the
    // command with the existing file left as it was.
    if (auto refused = vx::refuse_over_unreadable(agreement_file(dir), agreement::reads_as_acceptance,
                                                  "Accept again to start it afresh."))
      return command_table::fail(*refused);
    try {
      vx::write_file_atomic(agreement_file(dir), stored.dump(2));
    } catch (const std::system_error& e) {
      return command_table::fail(vx::not_saved_text(e.code(), "The agreement could not be saved"));
    }
    // Reached only once the file is written, so a listener that asks for the agreement again finds
    // the new acceptance.
    app.emit("agreement-accepted", nullptr);
    return command_table::ok();
  });
}

}  // namespace command_bodies
