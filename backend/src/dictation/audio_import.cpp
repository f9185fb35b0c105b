/*
 * Turns an audio file into a saved dictation: decoded, resampled to 16 kHz, transcribed, cleaned
 * by rule, polished by a model and written as a history row. import_audio_file checks the
 * agreement and starts a worker; there run_import takes these steps in order and reports through
 * the shell's import events. After each long step it looks whether the application is closing and,
 * if so, ends without another event. probe_audio_file uses the same decoder only to tell a file's
 * length.
 */
#include "dictation/audio_import.hpp"

#include <chrono>
#include <system_error>

#include "common/log.hpp"
#include "common/secret.hpp"
#include "common/threads.hpp"
#include "common/utf8.hpp"
#include "dictation/cloud_transcription.hpp"
#include "dictation/dictation_services.hpp"
#include "dictation/history_row.hpp"
#include "dictation/microphone.hpp"
#include "dictation/polish_requests.hpp"
#include "dictation/provider_keys.hpp"
#include "dictation/rule_cleanup.hpp"
#include "dictation/side_files.hpp"
#include "dictation/whisper_engine.hpp"
#include "platform/data_folder.hpp"
#include "settings/settings.hpp"

namespace audio_import {
namespace {

using Clock = std::chrono::steady_clock;

// Measured on the steady clock, so a change of the system time cannot make the difference
// negative.
std::uint64_t ms_since(Clock::time_point began) {
  return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count());
}

struct Transcript {
  std::string text;
  std::string engine;
};

// The cloud engine when it is chosen and may run, else (or after its failure) the local model.
std::variant<Transcript, std::string> transcribe(window_shell::WindowShell& shell, const settings::AppSettings& s,
                                                 bool offline, const std::vector<float>& samples16,
                                                 const std::vector<std::string>& vocabulary) {
  // The cloud is tried only when Offline Lock is off, it is the chosen engine and a key is stored.
  // Missing any of these, or a failed request, leads to the local model, whose failure is final.
  if (!offline && s.speech_engine == "groq") {
    if (auto key = provider_keys::provider_api_key("groq")) {
      auto cloud = cloud_transcription::transcribe_with_groq(*key, samples16, vocabulary);
      if (auto* text = std::get_if<std::string>(&cloud)) return Transcript{*text, "groq"};
      vx::log("import][groq", "failed, falling back to local model: {}", std::get<speech_model::Error>(cloud).text);
    }
  }
  auto loaded = dictation_services::of(shell).engines->load_whisper_context(shell);
  if (auto* error = std::get_if<std::string>(&loaded)) return "Transcription failed: " + *error;
  auto local = whisper_engine::transcribe_with(std::get<whisper_engine::SpeechContext>(loaded), samples16, vocabulary);
  if (auto* error = std::get_if<speech_model::Error>(&local)) return "Transcription failed: " + error->text;
  // Only the local model's text passes through this filter; the cloud's text is returned above as
  // it came.
  return Transcript{rule_cleanup::strip_whisper_artifacts(std::get<std::string>(local)), "whisper"};
}

struct Polish {
  std::string text;
  std::string label;
  std::uint64_t ms = 0;
};

// The person's cloud provider when one is set, a key is stored and Offline Lock is off, else the device. A
// failure keeps the rule-based text, labelled "off" because no model produced it; the label names the model
// that did.
Polish polish(const settings::AppSettings& s, bool offline, const std::string& cleaned,
              const std::vector<std::string>& vocabulary) {
  if (!s.ai_polish_enabled) return {cleaned, "off", 0};
  // Under Offline Lock the provider becomes empty, so no key is looked up and the request goes to
  // the device. A chosen provider without a stored key ends up there too, with the label "local".
  const std::string provider = offline ? "" : s.polish_provider;
  std::optional<std::string> key = provider.empty() ? std::nullopt : provider_keys::provider_api_key(provider);
  const auto began = Clock::now();
  auto outcome = key ? polish_requests::correct_with_cloud(provider, *key, cleaned, vocabulary)
                     : polish_requests::correct_with_local(cleaned, vocabulary);
  // Wiped as soon as the request is over. The optional itself still holds a string, so the tests
  // of `key` below still tell cloud from local.
  if (key) vx::wipe(*key);
  if (!outcome.ok) {
    vx::log(key ? "import][cloud-polish" : "import][local-polish", "failed, keeping deterministic text: {}",
            outcome.cause);
    return {cleaned, "off", 0};
  }
  return {outcome.text, key ? provider : "local", ms_since(began)};
}

// The application is closing: the import ends where it stands, with no row and no event, as nothing failed.
bool ended_by_the_stop(const std::string& name) {
  if (!vx::stopping()) return false;
  vx::log("import", "the import of {} ended with the application's stop; nothing was saved", name);
  return true;
}

}  // namespace

// A path with no last part, such as "/a/b/", is returned whole. Otherwise the name is made valid
// UTF-8, as it goes into events and JSON.
std::string file_name_of(const std::string& path) {
  const std::filesystem::path p(path);
  if (!p.has_filename()) return path;
  return utf8::lossy(p.filename().string());
}

std::variant<vx::ordered_json, std::string> probe_audio_file(const std::string& path) {
  // The whole file is decoded to learn its length, so a probe takes as long as the import's first
  // step and fails with the same sentences.
  auto decoded = decode_to_mono_f32(path);
  if (auto* error = std::get_if<std::string>(&decoded)) return *error;
  const auto& audio = std::get<Decoded>(decoded);
  vx::ordered_json answer;
  // 96000 samples at 48000 give 2.0 seconds; a rate of 0 is replaced by 1 to avoid dividing by
  // zero.
  answer["durationSecs"] = double(audio.samples.size()) / double(audio.rate == 0 ? 1 : audio.rate);
  answer["filename"] = file_name_of(path);
  return answer;
}

void run_import(window_shell::WindowShell& shell, const std::string& path) {
  const std::string name = file_name_of(path);
  shell.emit("import-start", name);
  auto decoded = decode_to_mono_f32(path);
  // Must come before the error test: on closing, the decoder returns the closing sentence as its
  // error, which would otherwise be shown as a failed import.
  if (ended_by_the_stop(name)) return;
  if (auto* error = std::get_if<std::string>(&decoded)) {
    shell.emit("import-error", *error);
    return;
  }
  const auto& audio = std::get<Decoded>(decoded);
  const std::vector<float> samples16 = microphone::resample_to_16k(audio.samples, audio.rate);

  const std::filesystem::path data_dir = data_folder::data_dir();
  const std::vector<std::string> vocabulary = side_files::load_vocabulary(data_dir);
  const auto snippets = side_files::load_snippets(data_dir);
  const settings::AppSettings s = settings::load_settings();
  const auto t0 = Clock::now();
  // Read once and passed to both transcription and polishing, so switching Offline Lock during an
  // import does not change it halfway.
  const bool offline = settings::load_settings().offline_lock;

  auto transcribed = transcribe(shell, s, offline, samples16, vocabulary);
  if (ended_by_the_stop(name)) return;
  if (auto* error = std::get_if<std::string>(&transcribed)) {
    shell.emit("import-error", *error);
    return;
  }
  const Transcript transcript = std::get<Transcript>(std::move(transcribed));
  const std::uint64_t stt_ms = ms_since(t0);
  // Text of nothing but white space ends here, before any polishing or history row.
  if (utf8::trim_white_space(transcript.text).empty()) {
    shell.emit("import-error", "No speech detected in this file.");
    return;
  }

  // Read again after transcription, so a switch made while the speech was being recognised still
  // counts.
  const bool code_mode = settings::load_settings().code_mode;
  const std::string cleaned = code_mode ? rule_cleanup::code_mode_cleanup(transcript.text, snippets)
                                        : rule_cleanup::deterministic_cleanup(transcript.text, snippets, vocabulary);
  const Polish polished = polish(s, offline, cleaned, vocabulary);
  // The last point at which closing prevents a row; from here on the dictation is saved and
  // reported.
  if (ended_by_the_stop(name)) return;

  history_row::RowDetails details{transcript.engine, s.model, polished.label, stt_ms, polished.ms, name};
  // The row receives both the raw transcript and the final text, with the resampled audio and its
  // rate of 16000.
  auto saved = history_row::save_dictation(shell, transcript.text, polished.text, samples16, 16000, details);
  vx::ordered_json done;
  done["filename"] = name;
  done["text"] = polished.text;
  // A row that could not be written is said here, in place of the page's note that it was saved.
  done["saved"] = saved.kind != history_row::SaveOutcome::Kind::Failed;
  if (saved.kind == history_row::SaveOutcome::Kind::Failed) done["saveError"] = saved.sentence;
  shell.emit("import-done", done);
}

// Returns a sentence only when no worker was started; nothing means that later failures arrive as
// import-error events. The worker holds `shell` by reference, so the shell must outlive it, while
// the path is copied.
std::optional<std::string> import_audio_file(window_shell::WindowShell& shell, const std::string& path) {
  auto dictation = dictation_services::shared_of(shell);
  if (dictation_services::services().blocked_by_agreement(shell)) return std::string("Please accept the License Agreement first.");
  // Raised before the thread exists, so there is no moment when a started import goes uncounted.
  // It is lowered once: by the worker's guard, or in the handler below if the thread could not
  // start.
  dictation->running_workers->fetch_add(1);
  try {
    dictation->spawn([&shell, dictation, path] {
      // Lowers the count on every way out of the worker. It is declared outside the inner try, so
      // an error event goes out before the import stops counting.
      struct Running {
        std::shared_ptr<std::atomic<int>> count;
        ~Running() { count->fetch_sub(1); }
      } running{dictation->running_workers};
      // An exception leaving a thread's function would end the whole program, so it is turned into
      // an event here.
      try {
        run_import(shell, path);
      } catch (const std::exception& e) {
        vx::log("import", "the import ended on an internal error: {}", e.what());
        shell.emit("import-error", std::string("The import stopped on an internal error: ") + e.what());
      }
    });
  } catch (const std::system_error& e) {
    dictation->running_workers->fetch_sub(1);
    return std::string("The import could not start: ") + e.what();
  }
  return std::nullopt;
}

}  // namespace audio_import
