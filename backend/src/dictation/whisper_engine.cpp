/*
 * Loads the local speech model and turns 16 kHz samples into text, either for a whole clip or for
 * a live window. Final and live passes set their own parameters and meet in `run`, which hands
 * errors back as values. `transcribe_final` takes a text that already exists if there is one, then
 * the cloud when a key is given, and otherwise the local model, which also steps in when the cloud
 * fails. Its outcome reaches the shell as a "transcript" or "transcript-error" event as well as
 * the return value. `LocalEngines` offers loading and the final transcript through the interface
 * that dictation uses.
 */
#include "dictation/whisper_engine.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <system_error>

#include "common/log.hpp"
#include "common/utf8.hpp"
#include "dictation/cloud_transcription.hpp"
#include "dictation/history_row.hpp"
#include "dictation/machine_resources.hpp"
#include "dictation/model_catalogue.hpp"
#include "dictation/rule_cleanup.hpp"
#include "dictation/word_helpers.hpp"
#include "platform/data_folder.hpp"
#include "settings/settings.hpp"

namespace whisper_engine {
namespace {

using speech_model::Error;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kMiB = 1'048'576;
constexpr std::int32_t kFullAudioCtx = 1500;
// Must match the file name that the catalogue gives the "small" model: this name decides whether
// code mode may switch, but the path to load then comes from `model_filename`.
constexpr const char* kSmallFile = "ggml-small.en.bin";

// Measured on the steady clock, so a change of the system time does not distort it.
std::uint64_t ms_since(Clock::time_point began) {
  return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count());
}

// Seconds of audio per second of work at 16000 samples per second: 160000 samples done in 2000 ms
// give 10 / 2 = 5. A time of 0 ms counts as 1, which avoids a division by zero.
double realtime_factor(std::size_t samples, std::uint64_t ms) {
  return (double(samples) / 16000.0) / (double(std::max<std::uint64_t>(ms, 1)) / 1000.0);
}

std::string trimmed(std::string_view text) { return std::string(utf8::trim_white_space(text)); }

// The catalogue entry whose file name is exactly the path's last component (valid UTF-8 only).
const model_catalogue::ModelSpec* catalogue_entry_for(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (utf8::first_invalid(name)) return nullptr;
  for (const auto& spec : model_catalogue::catalogue())
    if (spec.file == name) return &spec;
  return nullptr;
}

// The sentence for a catalogue file shorter than about 90 % of its size (a download cut short), or none.
std::optional<std::string> incomplete_file_sentence(const std::filesystem::path& path) {
  const auto* spec = catalogue_entry_for(path);
  // A file that is not in the catalogue has no expected size and passes unchecked.
  if (!spec) return std::nullopt;
  std::error_code error;
  const std::uint64_t length = std::filesystem::file_size(path, error);
  // A size that cannot be read is not called incomplete; the loader gets to try the file.
  if (error) return std::nullopt;
  // For a 148 MB entry the limit is about 139.7 million bytes, so a file of 133 MB is refused and
  // one of 134 MB passes.
  const std::uint64_t floor_bytes = (spec->size_mb * kMiB / 10) * 9;
  if (length >= floor_bytes) return std::nullopt;
  return fmt::format(
      "The {} model file looks incomplete ({} MB on disk, expected about {} MB). Delete it on the AI Models page "
      "and download it again.",
      spec->id, length / kMiB, spec->size_mb);
}

// Code mode swaps in the small model for this load only; the settings stay as they are.
std::filesystem::path chosen_model_path(const std::filesystem::path& data_dir, const settings::AppSettings& s) {
  std::string model = s.model;
  if (s.code_mode && model != "small") {
    std::error_code error;
    // With an error code, `exists` answers false instead of throwing, so a folder that cannot be
    // read leaves the chosen model in place.
    if (std::filesystem::exists(data_dir / "models" / kSmallFile, error)) {
      model = "small";
    } else {
      vx::log("code-mode", "the small model is not downloaded; staying on '{}'", model);
    }
  }
  return data_dir / model_catalogue::model_filename(model);
}

// Dereferences `model` without a check, so `transcribe_with` and `transcribe_segments` need a
// loaded model. `cloud_then_local`, `local_only` and `hybrid_retranscribe` test for one before
// they call.
std::variant<std::vector<speech_model::Segment>, Error> run(const SpeechContext& model,
                                                           const std::vector<float>& samples16,
                                                           const speech_model::PassParams& params) {
  auto result = model->run_pass(samples16, params);
  if (auto* error = std::get_if<Error>(&result)) return *error;
  return std::get<std::vector<speech_model::Segment>>(std::move(result));
}

// Fixed settings for whole clips. Live passes differ: they take the temperature step from their
// caller and work out `audio_ctx` from the window's length.
speech_model::PassParams final_pass_params(const std::vector<std::string>& terms) {
  speech_model::PassParams params;
  params.initial_prompt = glossary_prompt(terms);
  params.temperature_inc = 0.2f;
  params.audio_ctx = 0;
  params.threads = machine_resources::inference_threads();
  return params;
}

// The glossary comes first and the tail follows: the term "Kubernetes" with the tail "we deploy"
// gives "Glossary: Kubernetes. we deploy". With neither, there is no prompt at all rather than an
// empty one.
std::optional<std::string> live_prompt(const std::vector<std::string>& terms, const std::string& tail) {
  auto glossary = glossary_prompt(terms);
  if (glossary && !tail.empty()) return *glossary + " " + tail;
  if (glossary) return glossary;
  if (!tail.empty()) return tail;
  return std::nullopt;
}

// `began` is the start of the whole final step, so after a fallback the reported time includes the
// failed cloud attempt.
std::optional<FinalTranscript> emit_transcript(window_shell::WindowShell& shell, std::string text, const char* engine,
                                               Clock::time_point began) {
  // Has to come before the return, which moves the text away.
  shell.emit("transcript", text);
  return FinalTranscript{std::move(text), engine, ms_since(began)};
}

// The failing paths of `transcribe_final` all end here, which keeps the promise that an empty
// result comes with an event explaining it.
std::optional<FinalTranscript> fail(window_shell::WindowShell& shell, const std::string& sentence) {
  shell.emit("transcript-error", sentence);
  return std::nullopt;
}

// Asks the cloud first and runs the local model only on an error. The model is not looked at
// before that, so a dictation with a key works without one.
std::optional<FinalTranscript> cloud_then_local(window_shell::WindowShell& shell, const SpeechContext& model,
                                                const std::vector<float>& samples16,
                                                const std::vector<std::string>& terms, const std::string& key,
                                                Clock::time_point began) {
  // A clock of its own for the request, so that the logged speed covers the cloud call alone.
  const auto cloud_began = Clock::now();
  auto cloud = cloud_transcription::transcribe_with_groq(key, samples16, terms);
  if (auto* text = std::get_if<std::string>(&cloud)) {
    const std::uint64_t ms = ms_since(cloud_began);
    vx::log("stt-timing][groq", "{}ms for {:.1f}s of audio ({:.1f}x realtime), {} words", ms,
            double(samples16.size()) / 16000.0, realtime_factor(samples16.size(), ms), history_row::word_count(*text));
    vx::log("stt", "result (groq): {} chars / {} words", utf8::length(*text), history_row::word_count(*text));
    return emit_transcript(shell, *text, "groq", began);
  }
  const std::string& sentence = std::get<Error>(cloud).text;
  vx::log("stt][groq", "failed, falling back to local model: {}", sentence);
  // Sent before the local pass, which blocks this thread, so the event does not have to wait for
  // that pass to finish.
  shell.emit("groq-fallback", sentence);
  if (!model) return fail(shell, "Groq failed and no local model is loaded to fall back to.");
  auto local = transcribe_with(model, samples16, terms);
  if (auto* error = std::get_if<Error>(&local))
    return fail(shell, "Groq failed and the local fallback failed too: " + error->text);
  // `transcribe_with` leaves whisper's artefacts in the text, so each caller strips them itself.
  std::string text = rule_cleanup::strip_whisper_artifacts(std::get<std::string>(local));
  vx::log("stt", "result (local fallback): {} chars / {} words", utf8::length(text), history_row::word_count(text));
  return emit_transcript(shell, std::move(text), "groq", began);
}

std::optional<FinalTranscript> local_only(window_shell::WindowShell& shell, const SpeechContext& model,
                                          const std::vector<float>& samples16, const std::vector<std::string>& terms,
                                          Clock::time_point began) {
  if (!model) return fail(shell, "Speech model isn't loaded.");
  const auto pass_began = Clock::now();
  auto local = transcribe_with(model, samples16, terms);
  // Read before the error check because the log lines for failure and success both use it.
  const std::uint64_t ms = ms_since(pass_began);
  if (auto* error = std::get_if<Error>(&local)) {
    vx::log("stt", "error: {} (after {}ms)", error->text, ms);
    return fail(shell, error->text);
  }
  std::string text = rule_cleanup::strip_whisper_artifacts(std::get<std::string>(local));
  vx::log("stt-timing", "{}ms for {:.1f}s of audio ({:.1f}x realtime), {} words", ms,
          double(samples16.size()) / 16000.0, realtime_factor(samples16.size(), ms), history_row::word_count(text));
  vx::log("stt", "result: {} chars / {} words", utf8::length(text), history_row::word_count(text));
  return emit_transcript(shell, std::move(text), "whisper", began);
}

// Holds no state and forwards to the functions of this namespace. The calls are qualified because
// the members have the same names and would otherwise be found first.
class LocalEngines : public speech_engines::Engines {
 public:
  std::variant<SpeechContext, std::string> load_whisper_context(window_shell::WindowShell&) override {
    std::filesystem::path data_dir;
    // `data_dir` can throw, while this interface reports failure as a sentence, so the exception's
    // text becomes the answer.
    try {
      data_dir = data_folder::data_dir();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return whisper_engine::load_whisper_context(data_dir);
  }
  std::optional<FinalTranscript> transcribe_final(window_shell::WindowShell& shell, const SpeechContext& model,
                                                  const std::vector<float>& samples16,
                                                  const std::vector<std::string>& terms,
                                                  const std::optional<std::string>& retranscribed,
                                                  const std::optional<std::string>& apple_text,
                                                  const std::optional<std::string>& cloud_key) override {
    return whisper_engine::transcribe_final(shell, model, samples16, terms, retranscribed, apple_text, cloud_key);
  }
};

}  // namespace

std::optional<std::string> glossary_prompt(const std::vector<std::string>& terms) {
  if (terms.empty()) return std::nullopt;
  return fmt::format("Glossary: {}.", fmt::join(terms, ", "));
}

// One frame covers 0.02 s. A 5 s window of 80000 samples needs 250 frames, plus 32 makes 282; with
// a minimum of 512 the answer is 512. A 40 s window comes to 2032 and is cut to 1500.
std::int32_t live_audio_ctx(std::size_t sample_count, std::int32_t minimum) {
  const float frames = std::ceil(float(sample_count) / 16000.0f / 0.02f);
  std::int32_t n = 0;
  if (std::isnan(frames)) {
    n = 0;
  } else if (frames > 2147483520.0f) {
    // 2147483520 is the largest float below 2^31; converting anything bigger to a 32-bit integer
    // would be undefined, so the count is capped instead.
    n = std::numeric_limits<std::int32_t>::max();
  } else {
    n = std::int32_t(frames);
  }
  // Adds the 32 extra frames without letting a count near the integer limit overflow.
  n = n > std::numeric_limits<std::int32_t>::max() - 32 ? std::numeric_limits<std::int32_t>::max() : n + 32;
  // A minimum above 1500 may be taken over here, but the last line still cuts the result to 1500.
  if (n < std::min(minimum, kFullAudioCtx)) n = minimum;
  return std::min(n, kFullAudioCtx);
}

// Finds the file, checks its size and only then loads it, each step with its own sentence on
// failure.
std::variant<SpeechContext, std::string> load_whisper_context(const std::filesystem::path& data_dir, Loader loader) {
  const settings::AppSettings s = settings::load_settings();
  const std::filesystem::path path = chosen_model_path(data_dir, s);
  // The error code overloads do not throw on a file-system failure; a path that cannot be examined
  // gets the same answer as a missing file.
  std::error_code error;
  (void)std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(path, error)) {
    vx::log("stt", "no speech model at {}", utf8::lossy(path.string()));
    return std::string(kNoModel);
  }
  // Comes before the loader so that a download cut short gets advice on how to repair it instead
  // of a general loading error.
  if (auto sentence = incomplete_file_sentence(path)) return *sentence;
  auto loaded = loader(path);
  if (auto* failure = std::get_if<Error>(&loaded)) return "Failed to load the speech model: " + failure->text;
  return SpeechContext(std::get<std::shared_ptr<speech_model::Model>>(std::move(loaded)));
}

// `model` must not be null.
std::variant<std::string, Error> transcribe_with(const SpeechContext& model, const std::vector<float>& samples16,
                                                 const std::vector<std::string>& terms) {
  auto result = run(model, samples16, final_pass_params(terms));
  if (auto* error = std::get_if<Error>(&result)) return *error;
  std::string text;
  // Segments are joined without a separator, so the spaces between them have to come from the
  // segment texts; only the ends of the whole text are trimmed.
  for (const auto& segment : std::get<std::vector<speech_model::Segment>>(result)) text += segment.text;
  return trimmed(text);
}

// Runs one pass over a live window and keeps track of which words belong to which segment. `model`
// must not be null.
std::variant<LivePass, Error> transcribe_segments(const SpeechContext& model, const std::vector<float>& samples16,
                                                  const std::vector<std::string>& terms, float temperature_inc,
                                                  std::int32_t minimum_audio_ctx, const std::string& prompt_tail) {
  speech_model::PassParams params;
  params.initial_prompt = live_prompt(terms, prompt_tail);
  params.temperature_inc = temperature_inc;
  params.audio_ctx = live_audio_ctx(samples16.size(), minimum_audio_ctx);
  params.threads = machine_resources::inference_threads();
  auto result = run(model, samples16, params);
  if (auto* error = std::get_if<Error>(&result)) return *error;
  LivePass pass;
  for (const auto& segment : std::get<std::vector<speech_model::Segment>>(result)) {
    // Cleaned segment by segment, before counting, so that the word ends refer to the words that
    // are really kept.
    const std::string clean = rule_cleanup::strip_whisper_artifacts(segment.text);
    // The words are views into `clean`, which ends with this round of the loop, so they are copied
    // into strings.
    for (const auto& word : word_helpers::split_words(clean)) pass.words.emplace_back(word);
    // Recorded even for a segment without words, which keeps this list in step with `segment_t1`.
    // Segments of 3, 0 and 2 words give 3, 3, 5, so the words of one segment run from the previous
    // end up to its own.
    pass.segment_word_ends.push_back(pass.words.size());
    pass.segment_t1.push_back(segment.t1);
  }
  return pass;
}

std::optional<FinalTranscript> transcribe_final(window_shell::WindowShell& shell, const SpeechContext& model,
                                                const std::vector<float>& samples16,
                                                const std::vector<std::string>& terms,
                                                const std::optional<std::string>& retranscribed,
                                                const std::optional<std::string>& apple_text,
                                                const std::optional<std::string>& cloud_key) {
  const auto began = Clock::now();
  // A text that is already there wins over both engines, and the samples are then not used. The
  // whisper re-transcription goes before Apple's text. An empty string counts as present, since
  // only the optional is tested.
  if (retranscribed || apple_text) {
    std::string text = retranscribed ? *retranscribed : *apple_text;
    vx::log("stt", "transcript for cleanup: {} chars / {} words", utf8::length(text), history_row::word_count(text));
    return emit_transcript(shell, std::move(text), "apple", began);
  }
  // The key's presence alone selects the cloud path.
  if (cloud_key) return cloud_then_local(shell, model, samples16, terms, *cloud_key, began);
  return local_only(shell, model, samples16, terms, began);
}

// Sends no event on failure, only a log line, because a missing result still leaves the
// recogniser's text to use.
std::optional<std::string> hybrid_retranscribe(const SpeechContext& model, const std::vector<float>& samples16,
                                               const std::vector<std::string>& terms) {
  if (!model) {
    vx::log("hybrid", "no Whisper model loaded \u2014 keeping the on-device recogniser's text");
    return std::nullopt;
  }
  const auto began = Clock::now();
  auto result = transcribe_with(model, samples16, terms);
  if (auto* error = std::get_if<Error>(&result)) {
    vx::log("hybrid", "Whisper re-transcribe failed ({}) \u2014 keeping the on-device recogniser's text", error->text);
    return std::nullopt;
  }
  std::string text = rule_cleanup::strip_whisper_artifacts(std::get<std::string>(result));
  vx::log("hybrid", "Whisper re-transcribed in {}ms (vocabulary applied): {} chars / {} words", ms_since(began),
          utf8::length(text), history_row::word_count(text));
  // Stripping can leave nothing but white space; that counts as no result, so it does not replace
  // text that has words.
  if (utf8::trim_white_space(text).empty()) return std::nullopt;
  return text;
}

// Each call makes a new object, which makes no difference to callers because `LocalEngines` has no
// state.
std::shared_ptr<speech_engines::Engines> engines() { return std::make_shared<LocalEngines>(); }

}  // namespace whisper_engine
