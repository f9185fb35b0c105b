/*
 * Reports and changes two settings, the speech engine and the local whisper model. Both setters
 * check the choice before calling settings::update and return nothing on success or a sentence for
 * the person, so a refused choice leaves the settings as they were.
 */
#include "dictation/speech_commands.hpp"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "common/json_read.hpp"
#include "common/offline_gate.hpp"
#include "dictation/apple_speech.hpp"
#include "dictation/provider_keys.hpp"
#include "platform/data_folder.hpp"
#include "settings/settings.hpp"

namespace speech_commands {
namespace {

constexpr const char* kSmallFile = "ggml-small.en.bin";
constexpr const char* kNoOnDevice =
    "The on-device recogniser knows US English only, so it cannot take your language on this computer. Keep using "
    "the Whisper model.";

// An unknown name counts as not local, so engine_refusal gives it the Offline Lock sentence first
// when the lock is on.
bool is_local_engine(const std::string& engine) {
  return engine == "whisper" || engine == "apple" || engine == "auto";
}

// Any kind of entry at the small model's path counts.
bool small_model_present(const std::filesystem::path& data_dir) {
  std::error_code error;
  // symlink_status does not follow a link, so even a dangling one counts as present. A failed
  // lookup yields a status of unknown type, for which exists answers false.
  return std::filesystem::exists(std::filesystem::symlink_status(data_dir / "models" / kSmallFile, error));
}

bool small_model_downloaded() {
  try {
    return small_model_present(data_folder::data_dir());
  } catch (const std::exception&) {
    return false;
  }
}

// "auto" passes without looking at the recogniser, because it can fall back to whisper.
std::optional<std::string> engine_refusal(window_shell::WindowShell& shell, const std::string& engine) {
  if (!is_local_engine(engine))
    if (auto why = settings::offline_lock_refusal(offline_gate::kRefusal)) return why;
  if (engine == "whisper" || engine == "auto") return std::nullopt;
  if (engine == "apple") {
    if (!apple_speech::on_device_supported()) return std::string(kNoOnDevice);
    // Missing permission is no refusal: the request is posted to the main thread and the choice is
    // accepted without waiting for its outcome.
    if (apple_speech::authorization_status() != apple_speech::kAuthorized)
      shell.post_main([] { apple_speech::request_authorization(); });
    return std::nullopt;
  }
  if (engine == "groq") {
    if (!provider_keys::provider_api_key("groq"))
      return std::string("Add a Groq API key on the Cloud page before switching to it.");
    return std::nullopt;
  }
  return "Unknown speech engine '" + json_read::quoted_part(engine) + "'.";
}

}  // namespace

vx::ordered_json get_speech_engine() {
  const bool authorized = apple_speech::authorization_status() == apple_speech::kAuthorized;
  const bool supported = apple_speech::on_device_supported();
  vx::ordered_json answer;
  answer["appleAuthorized"] = authorized;
  answer["appleAvailable"] = supported;
  answer["appleOnDeviceSupported"] = supported;
  // Both conditions are needed: a supported recogniser without permission still resolves to
  // "whisper".
  answer["autoResolvesTo"] = supported && authorized ? "apple" : "whisper";
  answer["engine"] = settings::load_settings().speech_engine;
  answer["groqKeyConfigured"] = provider_keys::provider_api_key("groq").has_value();
  return answer;
}

std::optional<std::string> set_speech_engine(window_shell::WindowShell& shell, const std::string& engine) {
  // The check reads the keyring, which may be slow: check and write are one step, so the last choice stands.
  static std::mutex choosing;
  std::lock_guard lock(choosing);
  if (auto refusal = engine_refusal(shell, engine)) return refusal;
  if (auto error = settings::update([&](settings::AppSettings& s) { s.speech_engine = engine; })) return error;
  // Reached only once the new choice is stored, so a failed update keeps the recogniser's model
  // loaded. "auto" keeps it as well, since it may resolve to "apple".
  if (engine != "apple" && engine != "auto") apple_speech::release_model();
  return std::nullopt;
}

vx::ordered_json get_model_settings() {
  vx::ordered_json answer;
  answer["model"] = settings::load_settings().model;
  answer["smallModelDownloaded"] = small_model_downloaded();
  return answer;
}

// "base" is accepted without looking for a file, while "small" must be on disk. A data folder
// error is returned as the answer here, where small_model_downloaded would just say false.
std::optional<std::string> set_model(const std::string& model) {
  if (model == "small") {
    std::filesystem::path data_dir;
    try {
      data_dir = data_folder::data_dir();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    if (!small_model_present(data_dir))
      return std::string("The Small model hasn't been downloaded yet.");
  } else if (model != "base") {
    return "Unknown model '" + json_read::quoted_part(model) + "'.";
  }
  return settings::update([&](settings::AppSettings& s) { s.model = model; });
}

}  // namespace speech_commands
