// The on-device recogniser after start: from the release of the dictation key to its final text, for the first
// and the tenth dictation. Each dictation feeds espeak-ng's "please call me back tomorrow" at the pace of a
// microphone, releases at the end of the speech and waits for the final text, which is what the tail typing
// after release waits for. "Cold" is a fresh recogniser, whose first dictation loads the model while its audio
// queues; "Warm" has the model loaded before the first dictation (the way it was once loaded at start). Run by
// hand: build/backend/bench/on_device_speech_bench (espeak-ng and PocketSphinx's US English model needed).
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/speech_recognizer.hpp"
#include "support/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

struct Speech {
  std::vector<float> samples;
  std::uint32_t rate = 0;
};

// espeak-ng's mono 16-bit WAV as floats; empty when espeak-ng is missing.
Speech spoken(const std::string& words) {
  static test_support::TempDir dir;
  const auto path = dir / "speech.wav";
  const std::string command = "espeak-ng -v en-us -s 150 -w '" + path.string() + "' '" + words + "' 2>/dev/null";
  Speech speech;
  if (std::system(command.c_str()) != 0) return speech;
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t data = bytes.find("data", 12);
  if (bytes.size() < 44 || data == std::string::npos) return speech;
  speech.rate = std::uint8_t(bytes[24]) | std::uint32_t(std::uint8_t(bytes[25])) << 8 |
                std::uint32_t(std::uint8_t(bytes[26])) << 16;
  for (std::size_t at = data + 8; at + 1 < bytes.size(); at += 2)
    speech.samples.push_back(float(std::int16_t(std::uint8_t(bytes[at]) | std::uint8_t(bytes[at + 1]) << 8)) /
                             32768.0f);
  return speech;
}

// One dictation; answers the time from release to the final text.
Ms dictate(speech_recognizer::Recognizer& recognizer, const Speech& speech) {
  std::mutex mutex;
  std::condition_variable done;
  bool final_seen = false;
  speech_recognizer::Handlers handlers{[&](const speech_recognizer::Result& result) {
                                         if (!result.is_final) return;
                                         std::lock_guard lock(mutex);
                                         final_seen = true;
                                         done.notify_all();
                                       },
                                       {}};
  auto request = recognizer.open_request(speech.rate, {}, handlers);
  if (!request) return Ms(-1);
  const std::size_t buffer = speech.rate / 100;  // 10 ms, as capture delivers it
  auto next = Clock::now();
  for (std::size_t at = 0; at < speech.samples.size(); at += buffer) {
    request->append(speech.samples.data() + at, std::min(buffer, speech.samples.size() - at));
    next += std::chrono::milliseconds(10);
    std::this_thread::sleep_until(next);
  }
  const auto released = Clock::now();
  request->end_audio();
  std::unique_lock lock(mutex);
  done.wait_for(lock, std::chrono::seconds(30), [&] { return final_seen; });
  return Clock::now() - released;
}

void run_ten(benchmark::State& state, bool warm) {
  const Speech speech = spoken("please call me back tomorrow");
  if (speech.samples.empty()) return state.SkipWithError("espeak-ng is not installed");
  double first = 0, tenth = 0;
  for (auto _ : state) {
    auto recognizer = speech_recognizer::make_pocketsphinx_recognizer();
    if (!recognizer->on_device_supported()) return state.SkipWithError("the recogniser's model is not installed");
    if (warm) dictate(*recognizer, speech);
    std::vector<Ms> times;
    for (int i = 0; i < 10; ++i) times.push_back(dictate(*recognizer, speech));
    first += times.front().count();
    tenth += times.back().count();
  }
  state.counters["first_ms"] = benchmark::Counter(first, benchmark::Counter::kAvgIterations);
  state.counters["tenth_ms"] = benchmark::Counter(tenth, benchmark::Counter::kAvgIterations);
}

void BM_ReleaseToFinalCold(benchmark::State& state) { run_ten(state, false); }
void BM_ReleaseToFinalWarm(benchmark::State& state) { run_ten(state, true); }

}  // namespace

BENCHMARK(BM_ReleaseToFinalCold)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReleaseToFinalWarm)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
