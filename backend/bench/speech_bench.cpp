// The local speech path measured: the final pass on a generated model with whisper tiny's dimensions (random
// weights, the real file layout) over 5, 30 and 120 s, reported as a real-time factor; our own work around the
// engine (resampling, prompt, joining and stripping segments) for the same clip lengths; and the decode and
// resample of a 10-minute 44.1 kHz stereo WAV to 16 kHz mono. The final pass is also measured beside three busy
// processes per core, as on a machine that runs other work. It starts as the program does, with the inference
// runtime's brief spins. Run by hand: build/backend/bench/speech_bench
#include <benchmark/benchmark.h>

#include <csignal>
#include <fstream>
#include <random>
#include <thread>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dictation/audio_import.hpp"
#include "dictation/machine_resources.hpp"
#include "dictation/microphone.hpp"
#include "dictation/rule_cleanup.hpp"
#include "dictation/whisper_engine.hpp"
#include "support/media_files.hpp"
#include "support/speech_models.hpp"
#include "support/temp_dir.hpp"

namespace {

std::vector<float> noise(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> uniform(-0.3f, 0.3f);
  std::vector<float> samples(count);
  for (auto& s : samples) s = uniform(random);
  return samples;
}

struct TinyModel {
  TinyModel() {
    test_support::write_random_whisper_model(dir / "tiny-random.bin", test_support::tiny_dims());
    model = std::get<std::shared_ptr<speech_model::Model>>(speech_model::load_whisper_file(dir / "tiny-random.bin"));
  }
  test_support::TempDir dir;
  whisper_engine::SpeechContext model;
};

TinyModel& tiny() {
  static TinyModel shared;
  return shared;
}

void BM_FinalPassTinyDims(benchmark::State& state) {
  const auto seconds = double(state.range(0));
  const auto samples = noise(std::size_t(seconds * 16000), 11);
  for (auto _ : state) benchmark::DoNotOptimize(whisper_engine::transcribe_with(tiny().model, samples, {"Anna"}));
  state.counters["realtime_x"] =
      benchmark::Counter(seconds * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FinalPassTinyDims)->Arg(5)->Arg(30)->Arg(120)->Unit(benchmark::kMillisecond)->UseRealTime();

// Processes that keep every core busy while they live.
class BusyProcesses {
 public:
  explicit BusyProcesses(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // gone with the benchmark, however it ends
        for (volatile unsigned long spin = 0;; spin = spin + 1) {
        }
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~BusyProcesses() {
    for (pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }

 private:
  std::vector<pid_t> pids_;
};

void BM_FinalPassBesideThreeBusyProcessesPerCore(benchmark::State& state) {
  const auto seconds = double(state.range(0));
  const auto samples = noise(std::size_t(seconds * 16000), 11);
  tiny();
  BusyProcesses busy(3 * std::max(1u, std::thread::hardware_concurrency()));
  for (auto _ : state) benchmark::DoNotOptimize(whisper_engine::transcribe_with(tiny().model, samples, {"Anna"}));
  state.counters["realtime_x"] =
      benchmark::Counter(seconds * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FinalPassBesideThreeBusyProcessesPerCore)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// What the final pass adds around the engine for a clip: the capture resampled to 16 kHz, the glossary prompt,
// segment texts joined, trimmed and stripped of markers.
void BM_AroundTheEngine(benchmark::State& state) {
  const auto seconds = double(state.range(0));
  const auto capture = noise(std::size_t(seconds * 48000), 12);
  std::vector<std::string> segments(std::size_t(seconds / 5) + 1, " so we ship the build on friday [BLANK_AUDIO]");
  for (auto _ : state) {
    auto samples16 = microphone::resample_to_16k(capture, 48000);
    auto prompt = whisper_engine::glossary_prompt({"Anna", "Kubernetes"});
    std::string text;
    for (const auto& s : segments) text += s;
    benchmark::DoNotOptimize(rule_cleanup::strip_whisper_artifacts(text));
    benchmark::DoNotOptimize(samples16.data());
    benchmark::DoNotOptimize(prompt);
  }
}
BENCHMARK(BM_AroundTheEngine)->Arg(5)->Arg(30)->Arg(120)->Unit(benchmark::kMillisecond);

void BM_DecodeTenMinutesOfWav(benchmark::State& state) {
  test_support::TempDir dir;
  const auto path = dir / "ten-minutes.wav";
  {
    const std::uint32_t rate = 44100, frames = rate * 600, bytes = frames * 4;
    std::ofstream out(path, std::ios::binary);
    auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out << "RIFF";
    put32(36 + bytes);
    out << "WAVEfmt ";
    put32(16);
    put16(1);
    put16(2);
    put32(rate);
    put32(rate * 4);
    put16(4);
    put16(16);
    out << "data";
    put32(bytes);
    std::vector<std::int16_t> block(2 * rate);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = std::int16_t((i * 37) % 20000 - 10000);
    for (int s = 0; s < 600; ++s) out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size() * 2));
  }
  for (auto _ : state) {
    auto decoded = std::get<audio_import::Decoded>(audio_import::decode_to_mono_f32(path.string()));
    benchmark::DoNotOptimize(microphone::resample_to_16k(decoded.samples, decoded.rate));
  }
}
BENCHMARK(BM_DecodeTenMinutesOfWav)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same length as FLAC (44.1 kHz stereo, written by the media libraries' encoder), decoded and resampled.
void BM_DecodeTenMinutesOfFlac(benchmark::State& state) {
  test_support::TempDir dir;
  const auto path = dir / "ten-minutes.flac";
  if (!test_support::write_with_encoder(path, "flac", "flac", 600)) {
    state.SkipWithError("this build of the media libraries has no FLAC encoder");
    return;
  }
  for (auto _ : state) {
    auto decoded = std::get<audio_import::Decoded>(audio_import::decode_to_mono_f32(path.string()));
    benchmark::DoNotOptimize(microphone::resample_to_16k(decoded.samples, decoded.rate));
  }
}
BENCHMARK(BM_DecodeTenMinutesOfFlac)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  machine_resources::start_with_brief_barrier_spins(argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
