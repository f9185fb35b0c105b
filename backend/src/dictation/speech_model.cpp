#include "dictation/speech_model.hpp"

#include <whisper.h>

#include <atomic>
#include <mutex>

#include "common/log.hpp"
#include "common/threads.hpp"
#include "common/utf8.hpp"

namespace speech_model {
namespace {

std::atomic<int> g_live_states{0};

constexpr const char* kStoppedPass = "The transcription was stopped because Voxmere is closing.";

// whisper.cpp and its tensor library print to standard error on their own; their lines go to our log only when
// they are warnings or errors, so a model load does not flood the debug log.
void quiet_library_log(ggml_log_level level, const char* text, void*) {
  if (level != GGML_LOG_LEVEL_ERROR && level != GGML_LOG_LEVEL_WARN) return;
  std::string line(text ? text : "");
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (!line.empty()) vx::log("whisper", "{}", line);
}

void quiet_library_once() {
  static std::once_flag once;
  std::call_once(once, [] { whisper_log_set(quiet_library_log, nullptr); });
}

whisper_full_params decoding_params(const PassParams& params) {
  whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  p.strategy = WHISPER_SAMPLING_GREEDY;
  p.greedy.best_of = 1;
  p.n_threads = int(params.threads);
  p.language = "en";
  p.translate = false;
  p.detect_language = false;
  p.print_special = false;
  p.print_progress = false;
  p.print_realtime = false;
  p.print_timestamps = false;
  // The values the final pass was tuned with, set here because releases change their defaults.
  p.n_max_text_ctx = 16384;
  p.offset_ms = 0;
  p.duration_ms = 0;
  p.no_context = true;
  p.no_timestamps = false;
  p.single_segment = false;
  p.token_timestamps = false;
  p.max_len = 0;
  p.split_on_word = false;
  p.max_tokens = 0;
  p.audio_ctx = params.audio_ctx;
  p.suppress_blank = true;
  p.suppress_nst = false;
  p.temperature = 0.0f;
  p.max_initial_ts = 1.0f;
  p.length_penalty = -1.0f;
  p.temperature_inc = params.temperature_inc;
  p.entropy_thold = 2.4f;
  p.logprob_thold = -1.0f;
  p.no_speech_thold = 0.6f;
  p.tdrz_enable = false;
  p.vad = false;
  p.initial_prompt = nullptr;
  // A pass over minutes of audio takes seconds; the application's stop ends it inside a step of the model, which
  // checks the callback between the nodes of its graph (see scripts/whisper-abort.patch).
  p.abort_callback = [](void*) { return vx::stopping(); };
  p.abort_callback_user_data = nullptr;
  return p;
}

// Owns one decoding state for the length of one pass.
class PassState {
 public:
  explicit PassState(whisper_context* context) : state_(whisper_init_state(context)) {
    if (state_) g_live_states.fetch_add(1);
  }
  ~PassState() {
    if (state_) {
      whisper_free_state(state_);
      g_live_states.fetch_sub(1);
    }
  }
  PassState(const PassState&) = delete;
  PassState& operator=(const PassState&) = delete;
  whisper_state* get() const { return state_; }

 private:
  whisper_state* state_;
};

class WhisperModel : public Model {
 public:
  explicit WhisperModel(whisper_context* context) : context_(context) {}
  ~WhisperModel() override { whisper_free(context_); }

  PassResult run_pass(const std::vector<float>& samples16, const PassParams& params) override {
    PassState state(context_);
    if (!state.get()) return Error{"whisper could not create a decoding state"};
    whisper_full_params p = decoding_params(params);
    if (params.initial_prompt) p.initial_prompt = params.initial_prompt->c_str();
    int rc = whisper_full_with_state(context_, state.get(), p, samples16.data(), int(samples16.size()));
    if (rc != 0 && vx::stopping()) return Error{kStoppedPass};
    if (rc != 0) return Error{"whisper failed to transcribe the audio (code " + std::to_string(rc) + ")"};
    std::vector<Segment> segments;
    const int count = whisper_full_n_segments_from_state(state.get());
    for (int i = 0; i < count; ++i) {
      const char* text = whisper_full_get_segment_text_from_state(state.get(), i);
      if (!text) return Error{"whisper could not read segment " + std::to_string(i)};
      std::string segment(text);
      if (utf8::first_invalid(segment)) return Error{"segment " + std::to_string(i) + " is not valid UTF-8"};
      segments.push_back({std::move(segment), whisper_full_get_segment_t1_from_state(state.get(), i)});
    }
    return segments;
  }

 private:
  whisper_context* context_;
};

}  // namespace

std::variant<std::shared_ptr<Model>, Error> load_whisper_file(const std::filesystem::path& path) {
  quiet_library_once();
  whisper_context_params cp = whisper_context_default_params();
  cp.use_gpu = false;
  cp.flash_attn = false;
  cp.gpu_device = 0;
  cp.dtw_token_timestamps = false;
  cp.dtw_mem_size = 134217728;
  const std::string text_path = utf8::lossy(path.string());
  whisper_context* context = whisper_init_from_file_with_params_no_state(text_path.c_str(), cp);
  if (!context) return Error{"whisper could not load " + text_path};
  return std::shared_ptr<Model>(std::make_shared<WhisperModel>(context));
}

int live_whisper_states() { return g_live_states.load(); }

}  // namespace speech_model
