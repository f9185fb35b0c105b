// Two figures of dictation:
// - the stop of a 10 s dictation captured at 48 kHz until its History row is committed (the worker's copy,
//   the resampling to 16 kHz, clean-up, WAV encoding, opening the history and the INSERT), with the final
//   speech pass itself left out, once into a plain and once into an encrypted history (goal: under 20 ms);
// - `quiet_frames` over an hour of 16 kHz audio (goal: under 100 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "dictation/dictation_services.hpp"
#include "dictation/dictation_worker.hpp"
#include "dictation/quiet_frames.hpp"
#include "library/history_db.hpp"
#include "platform/data_folder.hpp"
#include "platform/memory_shell.hpp"
#include "protection/data_lock.hpp"
#include "support/speech_models.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The final pass answers at once and notes how long it took, so that its time can be taken out.
class TimedEngines : public speech_engines::Engines {
 public:
  std::variant<speech_engines::SpeechContext, std::string> load_whisper_context(window_shell::WindowShell&) override {
    return std::make_shared<test_support::ScriptedModel>();
  }
  std::optional<speech_engines::FinalTranscript> transcribe_final(
      window_shell::WindowShell&, const speech_engines::SpeechContext&, const std::vector<float>&,
      const std::vector<std::string>&, const std::optional<std::string>&, const std::optional<std::string>&,
      const std::optional<std::string>&) override {
    auto started = Clock::now();
    speech_engines::FinalTranscript final{"this is the dictated text of the benchmark", "whisper", 1};
    spent = Clock::now() - started;
    return final;
  }
  Clock::duration spent{};
};

void stop_to_row(benchmark::State& run, bool encrypted) {
  auto folder = std::filesystem::temp_directory_path() / ("voxmere-bench-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  data_folder::set_data_dir_override(folder);
  if (encrypted) {
    std::uint8_t bytes[32];
    for (int i = 0; i < 32; ++i) bytes[i] = std::uint8_t(7 * i + 1);
    data_lock::set_state({data_lock::Phase::Ready, history_key::Key(bytes)});
  } else {
    data_lock::set_state({});
  }
  history_db::open_history_db();  // the file and its schema exist before the first stop, as in a person's data

  memory_shell::MemoryShell shell;
  auto engines = std::make_shared<TimedEngines>();
  auto dictation = std::make_shared<dictation_services::Dictation>();
  dictation->engines = engines;
  dictation_services::services().open_history_db = [] { return history_db::open_history_db(); };
  dictation_services::install(shell, dictation);
  audio_capture::ScriptedDevice quiet_mic;  // delivers nothing: the recording is put in place below
  quiet_mic.name = "bench";
  quiet_mic.config = {1, 48000, audio_capture::SampleFormat::F32};
  shell.microphones().add_device(quiet_mic);
  shell.microphones().set_default(0);
  shell.start();

  std::vector<float> ten_seconds(480000);
  for (std::size_t i = 0; i < ten_seconds.size(); ++i) ten_seconds[i] = 0.3f * std::sin(float(i) * 0.01f);

  auto& state = *dictation->state;
  for (auto _ : run) {
    dictation_worker::start_recording(shell);
    while (shell.microphones().built_streams() == 0 || state.take()->sample_rate.get() != 48000)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the live loop is waiting
    state.take()->samples.set(ten_seconds);
    auto stopped = Clock::now();
    state.recording->store(false);
    while (dictation->running_workers->load() != 0) std::this_thread::yield();
    auto elapsed = Clock::now() - stopped - engines->spent;
    run.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    shell.microphones().clear_devices();
    shell.microphones().add_device(quiet_mic);
    shell.microphones().set_default(0);
  }
  shell.stop();
  data_lock::set_state({});
  std::filesystem::remove_all(folder);
}

void BM_StopToRowPlain(benchmark::State& run) { stop_to_row(run, false); }
void BM_StopToRowEncrypted(benchmark::State& run) { stop_to_row(run, true); }
BENCHMARK(BM_StopToRowPlain)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_StopToRowEncrypted)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_QuietFramesOneHour(benchmark::State& run) {
  std::vector<float> hour(16000 * 3600);
  for (std::size_t i = 0; i < hour.size(); ++i) hour[i] = (i / 16000) % 2 ? 0.2f * std::sin(float(i)) : 0.001f;
  for (auto _ : run) benchmark::DoNotOptimize(quiet_frames::quiet_frames(hour));
}
BENCHMARK(BM_QuietFramesOneHour)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
