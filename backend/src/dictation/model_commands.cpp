/*
 * Deletes a local model, makes one the active choice, and reports whether on-device clean-up can
 * run. Both changes look the id up in the catalogue first and answer with a sentence as soon as a
 * check fails, while an empty optional means success. Deletion goes through an in-use check that
 * may stop an idle assistant process; activation checks that the model file is present before it
 * touches the settings, then branches on the entry's kind.
 */
#include "dictation/model_commands.hpp"

#include <algorithm>
#include <limits>
#include <system_error>

#include "common/files.hpp"
#include "common/failure.hpp"
#include "common/log.hpp"
#include "dictation/assistant_proc.hpp"
#include "dictation/brain_server.hpp"
#include "dictation/dictation_services.hpp"
#include "dictation/machine_resources.hpp"
#include "dictation/model_catalogue.hpp"
#include "settings/settings.hpp"

namespace model_commands {
namespace {

using model_catalogue::ModelSpec;

constexpr const char* kInUse = "That model is in use. Switch to another one first.";

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool file_exists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

// Answers the sentence that blocks a deletion, or nothing when it may go on. This is more than a
// query: a running assistant with quiet chats is stopped here, so its process is gone before the
// file is removed.
std::optional<std::string> refuse_if_in_use(const std::filesystem::path& data_dir, const ModelSpec& spec) {
  settings::AppSettings s = settings::load_settings();
  if (spec.kind == "speech") {
    // model_filename puts "models/" before the file name, hence the comparison by ending:
    // "models/a.bin" matches the entry file "a.bin".
    if (ends_with(model_catalogue::model_filename(s.model), spec.file)) return kInUse;
  } else if (spec.kind == "assistant") {
    if (assistant_proc::running()) {
      if (!dictation_services::services().chats_is_quiet())
        return std::string("The Assistant is using this model right now. Try again in a moment.");
      assistant_proc::stop(data_dir);
    }
  } else if (s.brain_model == spec.id) {
    return kInUse;
  }
  return std::nullopt;
}

// Turns a catalogue id into the short value kept in the `model` setting, which model_filename
// later maps to a file. An id other than the two named here becomes "base".
std::string speech_setting(std::string_view id) {
  if (id == "whisper-tiny") return "tiny";
  if (id == "whisper-small") return "small";
  return "base";
}

std::optional<std::string> activate_speech(const ModelSpec& spec) {
  return settings::update([&](settings::AppSettings& s) {
    s.model = speech_setting(spec.id);
    // These three engine values are left as they are; a different one is set to "whisper" in the
    // same settings update as the model.
    if (s.speech_engine != "whisper" && s.speech_engine != "apple" && s.speech_engine != "auto") {
      vx::log("models", "local speech model activated while engine={} — reverting to whisper", s.speech_engine);
      s.speech_engine = "whisper";
    }
  });
}

std::optional<std::string> activate_cleanup(const std::filesystem::path& data_dir, const ModelSpec& spec) {
  auto error = settings::update([&](settings::AppSettings& s) {
    s.brain_model = std::string(spec.id);
    if (!s.polish_provider.empty()) {
      vx::log("models", "local cleanup model activated while polish_provider={} — reverting to local",
              s.polish_provider);
      s.polish_provider.clear();
    }
  });
  // When the settings could not be saved, the running server is left alone. The restart comes
  // after the save, and the old server is stopped before the new one is spawned.
  if (error) return error;
  brain_server::stop_brain_server(data_dir);
  brain_server::spawn_brain_server(data_dir);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> delete_ai_model(const std::filesystem::path& data_dir, const std::string& id) {
  const ModelSpec* spec = model_catalogue::spec_for(id);
  if (!spec) return std::string("Unknown model.");
  if (auto refused = refuse_if_in_use(data_dir, *spec)) return refused;
  std::filesystem::path folder;
  try {
    folder = model_catalogue::models_dir(data_dir);
  } catch (const vx::Failure& failure) {
    return std::string(failure.what());
  }
  std::filesystem::path file = folder / spec->file;
  // A file that is already gone counts as deleted, so repeating the request succeeds.
  if (!file_exists(file)) return std::nullopt;
  std::error_code error;
  std::filesystem::remove(file, error);
  if (error) return vx::error_text(error);
  return std::nullopt;
}

std::optional<std::string> set_active_ai_model(const std::filesystem::path& data_dir, const std::string& id) {
  const ModelSpec* spec = model_catalogue::spec_for(id);
  if (!spec) return std::string("Unknown model.");
  std::filesystem::path folder;
  try {
    folder = model_catalogue::models_dir(data_dir);
  } catch (const vx::Failure& failure) {
    return std::string(failure.what());
  }
  if (!file_exists(folder / spec->file)) return std::string("Download this model first.");
  if (spec->kind == "assistant") return dictation_services::services().assistant_model_set(data_dir, id);
  if (spec->kind == "speech") return activate_speech(*spec);
  if (spec->kind == "cleanup" && spec->cleanup_capable) return activate_cleanup(data_dir, *spec);
  return std::string(spec->label) +
         " cannot do AI cleanup. Choose Accurate (4B) \u2014 it is the only local model measured able to do this job.";
}

vx::json get_cleanup_readiness(const std::filesystem::path& data_dir) {
  std::uint64_t ram_gb = machine_resources::device_ram_gb();
  bool runtime = brain_server::llama_server_path(data_dir).has_value();
  bool installed = false;
  std::uint64_t needs = 0;
  try {
    std::filesystem::path folder = model_catalogue::models_dir(data_dir);
    // Set after models_dir, so a folder failure leaves the need at 0 and the model as not
    // installed. The maximum is the starting point for the smallest need: capable entries of 8 and
    // 16 GB give 8. With no capable entry it goes back to 0.
    needs = std::numeric_limits<std::uint64_t>::max();
    for (const auto& spec : model_catalogue::catalogue()) {
      if (!spec.cleanup_capable) continue;
      std::error_code error;
      installed = installed || std::filesystem::is_regular_file(folder / spec.file, error);
      needs = std::min(needs, spec.min_ram_gb);
    }
    if (needs == std::numeric_limits<std::uint64_t>::max()) needs = 0;
  } catch (const vx::Failure&) {
  }
  // `ready` depends on the runtime and an installed model; too little memory shows in `enoughRam`
  // alone.
  return {{"runtime", runtime},     {"modelInstalled", installed}, {"ramGb", ram_gb},
          {"needsRamGb", needs},    {"enoughRam", ram_gb >= needs}, {"ready", runtime && installed}};
}

}  // namespace model_commands
