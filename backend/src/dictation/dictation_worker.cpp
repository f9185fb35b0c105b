/*
 * Runs one dictation from its start to its delivery. A start raises the recording flag, takes the
 * next generation number and gives a worker thread its own take and lane hold. The worker waits
 * out an earlier cancelled dictation, opens the microphone, plans, types live while recording
 * lasts, then transcribes, polishes and delivers. Stop and cancel reach it only through the shared
 * state: the cleared recording flag ends the live part, and a matching cancelled generation turns
 * the rest into a take-back. Several stages can end the dictation early; the guards in the worker
 * tidy up in those cases too.
 */
#include "dictation/dictation_worker.hpp"

#include <chrono>
#include <cmath>
#include <system_error>

#include "common/log.hpp"
#include "common/threads.hpp"
#include "common/utf8.hpp"
#include "dictation/brain_server.hpp"
#include "dictation/ax_text.hpp"
#include "dictation/delivery.hpp"
#include "dictation/delivery_roads.hpp"
#include "dictation/dictation_services.hpp"
#include "dictation/final_polish.hpp"
#include "dictation/live_loop.hpp"
#include "dictation/microphone.hpp"
#include "dictation/paste_only_apps.hpp"
#include "dictation/provider_keys.hpp"
#include "dictation/punctuation_commands.hpp"
#include "dictation/side_files.hpp"
#include "dictation/typing.hpp"
#include "dictation/whisper_engine.hpp"
#include "platform/data_folder.hpp"
#include "protection/data_lock.hpp"

namespace dictation_worker {
namespace {

using dictation_services::Dictation;
using std::chrono::milliseconds;

constexpr auto kCancelWait = std::chrono::seconds(4);
constexpr auto kCancelStep = milliseconds(10);

// Clears the finishing flag when this dictation was the one cancelled, at every end of its worker.
class WindDown {
 public:
  WindDown(const dictation_state::DictationState& state, std::uint64_t generation)
      : finishing_(state.finishing), cancelled_(state.cancelled_generation), generation_(generation) {}
  // Comparing generations keeps one worker from clearing the flag on behalf of another. If 7 is
  // cancelled, and then 8 is cancelled while it waits for 7, the cell holds 8: the end of 7 leaves
  // the flag set and the end of 8 clears it.
  ~WindDown() {
    if (cancelled_->load() == generation_) finishing_->store(false);
  }
  WindDown(const WindDown&) = delete;
  WindDown& operator=(const WindDown&) = delete;

 private:
  std::shared_ptr<std::atomic<bool>> finishing_;
  std::shared_ptr<std::atomic<std::uint64_t>> cancelled_;
  std::uint64_t generation_;
};

// What the worker thread owns for its whole life.
struct WorkerInputs {
  // Not owned: the shell must outlive the worker thread.
  window_shell::WindowShell* shell;
  std::shared_ptr<Dictation> dictation;
  std::shared_ptr<dictation_state::Take> take;
  std::shared_ptr<void> lane_hold;
  std::uint64_t generation;
};

// Waits for an earlier dictation that was cancelled and has not ended yet; a cancel of this very dictation (it
// may come while this wait runs) is not waited for.
void wait_for_cancelled(const Dictation& dictation, std::uint64_t generation) {
  const auto& state = *dictation.state;
  auto began = dictation.clock.now();
  // With 7 cancelled and 8 starting, 8 sleeps here in 10 ms steps until the worker of 7 clears the
  // flag. A closing application also ends the loop, so shutdown does not sit out the four seconds.
  while (state.finishing->load() && state.cancelled_generation->load() != generation && !vx::stopping()) {
    auto waited = dictation.clock.now() - began;
    if (waited >= kCancelWait) {
      vx::log("cancel", "the canceled dictation is still finishing after {} ms; starting anyway",
              std::chrono::duration_cast<milliseconds>(waited).count());
      return;
    }
    dictation.clock.pause(kCancelStep);
  }
}

bool starts_and_ends(std::string_view text, char open, char close) {
  return text.size() >= 2 && text.front() == open && text.back() == close;
}

// At the stop: the words the live engine still held back, typed after the live text.
void release_held_back(window_shell::WindowShell& shell, live_loop::LiveContext& live,
                       const std::vector<float>& samples) {
  const auto began = std::chrono::steady_clock::now();
  std::vector<std::string> words = live.live_engine->finish(samples);
  auto ms = [&] {
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - began).count();
  };
  if (words.empty()) {
    vx::log("stt-live", "nothing held back at stop ({} ms)", ms());
    return;
  }
  live_loop::type_live(shell, live, live_loop::live_chunk(false, words, live.vocabulary));
  vx::log("stt-live", "released {} held-back word(s) at stop in {} ms", words.size(), ms());
}

// The application is closing: the dictation ends where it stands. What was typed live stays; nothing more is
// transcribed, typed or saved, since the stop waits neither for a whole whisper pass nor for the main thread.
bool ended_by_the_stop() {
  // Checked after the live loop, the final pass and the polish, the steps long enough for a stop
  // to arrive meanwhile.
  if (!vx::stopping()) return false;
  vx::log("dictation", "ended by the application's stop; nothing more is transcribed, typed or saved");
  return true;
}

// Steps 5 to 27 of one dictation; any return ends it.
void run_dictation(WorkerInputs& in) {
  window_shell::WindowShell& shell = *in.shell;
  Dictation& dictation = *in.dictation;
  auto& state = *dictation.state;

  settings::AppSettings settings = settings::load_settings();
  bool panel_target = false;
  if (dictation_services::services().palette_visible()) {
    vx::log("focus-check", "the prompt palette is open -> it is the target");
    panel_target = true;
  } else if (dictation_services::services().task_add_visible()) {
    vx::log("focus-check", "the Add a task box is open -> it is the target");
    panel_target = true;
  }
  // An unknown target counts as one: the text is typed anyway.
  const bool has_target =
      panel_target || ax_text::probe_focused_text_target(settings.electron_focus) != ax_text::FocusProbe::NotEditable;
  // Made before the microphone opens, so the watch starts from the target as it stood when the
  // dictation began.
  target_watch::TargetWatch watch = target_watch::TargetWatch::at_start(has_target, panel_target, in.generation);

  // One handle serves the capture, the recogniser and the live loop. Capture starts before the
  // plan can say whether the recogniser will run, so the handle begins inactive.
  const apple_speech::AppleFeedHandle apple_feed = apple_speech::AppleFeedHandle::inactive();
  microphone::CaptureContext capture{state.recording, state.generation, in.generation, 1, in.take, apple_feed};
  auto stream = microphone::open_microphone(shell, capture);
  if (!stream) return;

  const std::filesystem::path data_dir = data_folder::data_dir();
  std::vector<std::string> vocabulary = side_files::load_vocabulary(data_dir);
  std::vector<text_snippets::Snippet> snippets = side_files::load_snippets(data_dir);
  speech_engines::SpeechContext model;
  auto loaded = dictation.engines->load_whisper_context(shell);
  if (auto* error = std::get_if<std::string>(&loaded)) {
    // A failed load does not end the dictation: the model stays null, which rules out live typing
    // in the plan, and the final pass is still called.
    vx::log("stt", "model load failed: {}", *error);
  } else {
    model = std::get<speech_engines::SpeechContext>(loaded);
  }
  // Planned only now, because live typing depends on whether the model loaded.
  DictationPlan plan = plan_dictation(shell, true, model != nullptr, has_target);

  const std::uint32_t capture_rate = in.take->sample_rate.get();

  live_loop::LiveContext live;
  if (plan.live_typing && plan.apple_engine) {
    live.recogniser = apple_speech::AppleSpeech::start(capture_rate, vocabulary, apple_feed);
    if (live.recogniser) vx::log("apple-speech", "live typing ON (offline, on-device)");
  }
  // False when the recogniser was not wanted or did not start; the words left at the stop then
  // come from the whisper live engine, if there is one.
  live.apple_live = live.recogniser != nullptr;
  live.apple_feed = apple_feed;
  live.recording = state.recording;
  live.generation_counter = state.generation;
  live.generation = in.generation;
  live.take = in.take;
  live.start_time = dictation.clock.now();
  if (model) live.live_engine.emplace(model, vocabulary, capture_rate);
  live.vocabulary = vocabulary;
  live.capture_rate = capture_rate;
  live.maximum_seconds = plan.maximum_seconds;
  live.live_typing = plan.live_typing;
  live_loop::live_loop(shell, live);
  microphone::stop_microphone(std::move(stream));
  if (ended_by_the_stop()) return;

  // cancel_dictation writes the generation before it clears the recording flag, so a worker
  // released by that flag already sees the cancel here.
  if (state.cancelled_generation->load() == in.generation) {
    // The target is checked first: live text is taken back only where it still stands.
    delivery_roads::take_back_live_text(shell, watch, live.typed_text, [&state] { return state.generation->load(); });
    return;
  }

  const std::uint32_t rate = in.take->sample_rate.get();
  const std::vector<float> samples = in.take->samples.get();
  const float loudest = peak(samples);
  // Both tests must hold: a peak of 0.015 with nothing typed ends here, but the same peak after
  // live text goes on, because that text still has to be corrected and saved.
  if (loudest < 0.02f && live.typed_text.empty()) {
    vx::log("stt", "skipped \u2014 near-silent clip (peak {})", loudest);
    shell.emit("transcript-error", kTooQuiet);
    return;
  }
  shell.emit("transcribing", nullptr);
  std::optional<std::string> apple_text;
  // The engine that ran live types the last words: the recogniser passes its tail through the
  // callback, while the whisper engine releases held-back words only if some text was typed
  // before. With nothing typed by the whisper engine, the text is left to be inserted whole at
  // delivery.
  if (live.apple_live && live.recogniser) {
    apple_text = apple_speech::finish_apple_tail(shell, *live.recogniser, live.latest_partial_text,
                                                 live.typed_word_count, live.typed_text,
                                                 [&](const std::string& tail) { return live_loop::type_live(shell, live, tail); });
  } else if (plan.live_typing && !live.typed_text.empty() && live.live_engine) {
    release_held_back(shell, live, samples);
  }

  // Comes after the last live words are handed over, since delivery later expects the caret where
  // the live text ended.
  target_watch::TargetWatch::note_stop(watch, shell);
  std::vector<float> samples16 = microphone::resample_to_16k(samples, rate);
  std::optional<std::string> retranscribed;
  // The model cannot be null here: apple_live needs plan.live_typing, which in turn needs a loaded
  // model.
  if (live.apple_live && plan.whisper_final) retranscribed = whisper_engine::hybrid_retranscribe(model, samples16, vocabulary);
  auto final = speech_engines::final_pass(shell, *dictation.engines, model, samples16, vocabulary, retranscribed,
                                          apple_text, plan.cloud_speech_key);
  if (!final || ended_by_the_stop()) return;
  // Captions and empty results are dropped only when nothing was typed live; otherwise delivery
  // still has live text on screen to settle.
  if (live.typed_text.empty()) {
    std::string_view trimmed = utf8::trim_white_space(final->text);
    if (is_caption(final->text)) {
      vx::log("stt", "discarded a non-speech caption ({} chars / {} words)", utf8::length(final->text),
              history_row::word_count(final->text));
      shell.emit("transcript-error",
                 "Didn't catch any speech (heard background sound: \"" + final->text + "\"). Try again.");
      return;
    }
    if (trimmed.empty()) {
      vx::log("stt", "empty transcript \u2014 skipping brain + insert");
      shell.emit("transcript-error", kNothingHeard);
      return;
    }
  }
  shell.emit("correcting", nullptr);
  std::string spoken = punctuation_commands::apply_punctuation_commands_text(final->text);
  final_polish::Polished polished =
      final_polish::polish_final(shell, spoken, snippets, vocabulary, live.typed_text, plan.ai_polish,
                                 plan.code_mode, plan.polish_provider, plan.polish_key,
                                 final_polish::model_calls(dictation_services::services().hold_assistant_lane));
  if (ended_by_the_stop()) return;

  delivery::Delivery delivery;
  delivery.has_target = has_target;
  delivery.typed_text = live.typed_text;
  delivery.live_stopped = live.stopped;
  delivery.live_faults = live.faults;
  delivery.final_text = polished.text;
  delivery.raw_text = spoken;
  delivery.samples16 = std::move(samples16);
  delivery.vocabulary = vocabulary;
  delivery.patch_in_place = plan.patch_in_place;
  delivery.watch = watch;
  delivery.details = {final->engine, plan.model, polished.label, final->stt_ms, polished.ms, std::nullopt};
  delivery::deliver_and_save(shell, delivery);
}

// The worker thread's body: the wait for a cancelled dictation, the dictation itself, then the end: the lane hold
// released and the wind-down run, on every way out.
void worker(WorkerInputs in) {
  // Takes back the count raised by start_recording. Declared before the wind-down and so destroyed
  // after it: when the count falls, this worker has already dealt with the finishing flag.
  struct Running {
    std::shared_ptr<std::atomic<int>> count;
    ~Running() { count->fetch_sub(1); }
  } running{in.dictation->running_workers};
  // Built before the wait, so a dictation cancelled while still waiting clears the flag too.
  WindDown wind_down(*in.dictation->state, in.generation);
  try {
    wait_for_cancelled(*in.dictation, in.generation);
    // A cancel during the wait skips the dictation whole, before any microphone is opened.
    if (in.dictation->state->cancelled_generation->load() != in.generation) run_dictation(in);
  } catch (const std::exception& e) {
    vx::log("dictation", "the dictation ended on an internal error: {}", e.what());
  } catch (...) {
    vx::log("dictation", "the dictation ended on an internal error");
  }
  // Given up before the destructors run, so this worker no longer pauses the assistant when the
  // finishing flag clears.
  in.lane_hold.reset();
}

// Used before a generation is taken, so a refused start leaves the previous take and the counter
// as they were.
void refuse_start(window_shell::WindowShell& shell, dictation_state::DictationState& state) {
  state.recording->store(false);
  shell.emit("recording", false);
}

// An application that takes text only by paste gets the whole text at the end, never word by word.
bool front_app_is_paste_only() {
  const auto pid = ax_text::frontmost_pid();
  if (!pid || !paste_only_apps::pid_is_paste_only(*pid)) return false;
  vx::log("mode", "the app in front takes the whole text by paste: no live typing here");
  return true;
}

}  // namespace

float peak(const std::vector<float>& samples) {
  float loudest = 0.0f;
  // NaN samples are passed over: 0.1, -0.5 and NaN give 0.5. An empty recording gives 0, which
  // counts as silence.
  for (float x : samples)
    if (!std::isnan(x)) loudest = std::max(loudest, std::fabs(x));
  return loudest;
}

// "[Music]" with spaces around it is a caption; "(laughs) yes" is not, since it does not end in a
// bracket. Speech that is bracketed as a whole counts as one too.
bool is_caption(const std::string& text) {
  std::string_view trimmed = utf8::trim_white_space(text);
  return starts_and_ends(trimmed, '(', ')') || starts_and_ends(trimmed, '[', ']');
}

void start_recording(window_shell::WindowShell& shell) {
  auto dictation = dictation_services::shared_of(shell);
  auto& state = *dictation->state;
  dictation_state::LAST_DICTATION_AT.store(dictation_state::unix_now());
  if (dictation_services::services().blocked_by_agreement(shell)) {
    refuse_start(shell, state);
    return;
  }
  if (data_lock::CONVERTING.load() > 0) {
    vx::log("lock", "dictation waits: the history is being converted");
    shell.emit("dictation-paused", data_lock::kConvertingSentence);
    refuse_start(shell, state);
    return;
  }

  // Raised before the worker exists, so a stop or cancel that arrives while the thread is starting
  // has a flag to clear.
  state.recording->store(true);
  auto take = std::make_shared<dictation_state::Take>();
  state.recording_take->set(take);
  // The first dictation gets 1, so the initial 0 in cancelled_generation matches none.
  std::uint64_t generation = state.generation->fetch_add(1) + 1;
  WorkerInputs inputs{&shell, dictation, take, dictation_services::services().hold_assistant_lane(), generation};
  // Counted here rather than in the thread, so a worker that has been spawned but not yet run is
  // included; the catch takes the count back.
  dictation->running_workers->fetch_add(1);
  try {
    dictation->spawn([inputs]() mutable { worker(std::move(inputs)); });
  } catch (const std::system_error& e) {
    dictation->running_workers->fetch_sub(1);
    inputs.lane_hold.reset();
    state.recording->store(false);
    vx::log("dictation", "the worker thread could not start: {}", e.what());
    shell.emit("recording-error", std::string("Dictation could not start: ") + e.what());
  }
}

DictationPlan plan_dictation(window_shell::WindowShell& shell, bool live, bool model_loaded, bool has_target) {
  auto& services = dictation_services::services();
  settings::AppSettings first = settings::load_settings();
  const std::filesystem::path data_dir = data_folder::data_dir();
  // The engine's own start keeps to one attempt a minute and never makes the plan wait.
  if (first.ai_polish_enabled && !brain_server::brain_server_running(data_dir))
    brain_server::ensure_brain_server_soon(data_dir);
  DictationPlan plan;
  plan.model = first.model;
  plan.maximum_seconds = first.max_dictation_secs;
  plan.whisper_final = first.use_whisper_final;
  plan.code_mode = first.code_mode;
  plan.patch_in_place = first.patch_in_place;
  plan.ai_polish = first.ai_polish_enabled && !first.code_mode;
  const bool live_allowed = first.live_typing_enabled && !first.code_mode;
  vx::log("mode", "final text from {}; {}; live typing {}",
          first.use_whisper_final ? "built-in re-transcription (vocabulary applied)" : "the on-device recogniser's live transcript",
          plan.ai_polish ? "AI polish enabled" : "deterministic cleanup only, no AI", live_allowed ? "on" : "off");
  const bool paste_only = front_app_is_paste_only();
  // Every condition is needed; with one of them false nothing is typed word by word. An unknown
  // target reaches this as has_target true.
  plan.live_typing =
      live_allowed && live && model_loaded && services.accessibility_trusted() && has_target && !paste_only;
  plan.apple_engine = first.speech_engine == "auto" || first.speech_engine == "apple";

  // Read afresh, so a lock switched on since the first reading still counts. While it is on, the
  // cloud key and the polish provider stay unset.
  if (settings::load_settings().offline_lock) {
    vx::log("offline-lock", "on: this dictation stays on the device");
  } else {
    if (first.speech_engine == "groq") plan.cloud_speech_key = provider_keys::provider_api_key("groq");
    plan.polish_provider = first.polish_provider;
    if (!plan.polish_provider.empty()) {
      plan.polish_key = provider_keys::provider_api_key(plan.polish_provider);
      if (!plan.polish_key)
        vx::log("cloud-polish", "provider '{}' selected but no key saved — falling back to the local brain",
                plan.polish_provider);
    }
  }
  if (!plan.live_typing && plan.apple_engine) {
    vx::log("apple-speech",
            "NOT starting: can_live=false (live={} whisper_ctx={} accessibility={} focused_text_field={})", live,
            model_loaded, services.accessibility_trusted(), has_target);
  }
  return plan;
}

// Only signals the end; the worker does the transcribing and delivering. The event goes out only
// if a recording was on, but the tap and hands-free flags are cleared either way.
void stop_dictation(window_shell::WindowShell& shell, const std::string& reason) {
  auto& state = *dictation_services::of(shell).state;
  if (state.recording->load()) {
    vx::log("hotkey", "stop ({})", reason);
    state.recording->store(false);
    shell.emit("dictation-stop", nullptr);
  }
  state.quick_tap->store(false);
  state.hands_free->store(false);
}

// Marks a dictation as cancelled only while it records. After a stop the flag is already down, so
// the worker goes on to deliver and only the event is sent.
void cancel_dictation(window_shell::WindowShell& shell) {
  auto& state = *dictation_services::of(shell).state;
  if (state.recording->load()) {
    vx::log("cancel", "dictation canceled by the person");
    // The generation and the finishing flag must be set before recording clears. That store
    // releases the worker: seeing an old generation, it would deliver the text, and a finishing
    // flag raised after its end would stay up. This order also keeps busy() true throughout.
    state.cancelled_generation->store(state.generation->load());
    state.finishing->store(true);
    state.recording->store(false);
    state.quick_tap->store(false);
    state.hands_free->store(false);
    state.shortcut_held->store(false);
    state.shortcut_pressed_at->set(std::nullopt);
    state.single_key_pressed_at->set(std::nullopt);
  }
  shell.emit("dictation-cancelled", nullptr);
}

}  // namespace dictation_worker
