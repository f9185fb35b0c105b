// The on-device recogniser on PocketSphinx, fed speech that the test synthesises with espeak-ng: partial results
// while it listens, the final text once speech turns to silence, and requests dropped while they decode.
#include "platform/speech_recognizer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;

// The samples are one channel, from -1.0 to just below 1.0: a 16-bit 16384 becomes 0.5. An empty
// vector means that nothing usable was read.
struct Speech {
  std::vector<float> samples;
  std::uint32_t rate = 0;
};

// The mono 16-bit WAV that espeak-ng writes, as floats.
Speech read_wav(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Speech speech;
  // 44 bytes is the size of the plain WAV header, so this check also keeps the fixed read at
  // offset 24 in bounds.
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0) return speech;
  // WAV numbers are little-endian. char may be signed, so each byte goes through uint8_t first;
  // otherwise 0x80 would widen to 0xFFFFFF80 and overwrite the higher bytes. The bytes 22 56 00 00
  // (hex) give 0x5622, a rate of 22050.
  auto u32 = [&](std::size_t at) {
    return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(bytes[at + 2])) << 16 | std::uint32_t(std::uint8_t(bytes[at + 3])) << 24;
  };
  speech.rate = u32(24);
  std::size_t data = bytes.find("data", 12);
  if (data == std::string::npos) return speech;
  // The 8 bytes skipped are the chunk's name and its size, which isn't used: samples run to the
  // end of the file, and an odd last byte is dropped.
  for (std::size_t at = data + 8; at + 1 < bytes.size(); at += 2) {
    auto value = std::int16_t(std::uint16_t(std::uint8_t(bytes[at])) | std::uint16_t(std::uint8_t(bytes[at + 1])) << 8);
    speech.samples.push_back(float(value) / 32768.0f);
  }
  return speech;
}

std::optional<Speech> spoken(const std::string& words) {
  // One directory serves all calls, so each call overwrites the last speech.wav, whose samples are
  // in memory by then. The words go inside single quotes in the shell command and so must not
  // contain one.
  static test_support::TempDir dir;
  const auto path = dir / "speech.wav";
  const std::string command = "espeak-ng -v en-us -s 140 -w '" + path.string() + "' '" + words + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  Speech speech = read_wav(path);
  if (speech.samples.empty()) return std::nullopt;
  return speech;
}

// Collects what a request sends.
struct Listener {
  // The callbacks capture this, so a Listener must outlive its request. The tests declare it
  // first, which destroys it last.
  speech_recognizer::Handlers handlers() {
    return {[this](const speech_recognizer::Result& r) {
              std::lock_guard lock(mutex);
              results.push_back(r);
              changed.notify_all();
            },
            [this](const std::string& e) {
              std::lock_guard lock(mutex);
              errors.push_back(e);
            }};
  }
  bool wait_for_final(std::chrono::seconds limit) {
    std::unique_lock lock(mutex);
    // The predicate is checked under the lock before any wait, so a final result that came earlier
    // is not missed.
    return changed.wait_for(lock, limit, [&] { return !results.empty() && results.back().is_final; });
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<speech_recognizer::Result> results;
  std::vector<std::string> errors;
};

void feed(speech_recognizer::Request& request, const std::vector<float>& samples) {
  // 5000 samples go out as 2048, 2048 and 904; an empty vector sends nothing.
  for (std::size_t at = 0; at < samples.size(); at += 2048)
    request.append(samples.data() + at, std::min<std::size_t>(2048, samples.size() - at));
}

TEST(PocketSphinx, PartialResultsThenTheFinalTextWhenSpeechTurnsToSilence) {
  auto speech = spoken("hello world");
  if (!speech) GTEST_SKIP() << "espeak-ng is not installed (scripts/install-deps installs it)";
  auto recognizer = speech_recognizer::make_pocketsphinx_recognizer();
  ASSERT_TRUE(recognizer->on_device_supported());
  EXPECT_EQ(recognizer->authorization_status(), speech_recognizer::kAuthorized);

  Listener listener;
  auto request = recognizer->open_request(speech->rate, {"Kubernetes"}, listener.handlers());
  ASSERT_TRUE(request);
  std::vector<float> audio(speech->rate / 2, 0.0f);  // half a second of silence first
  audio.insert(audio.end(), speech->samples.begin(), speech->samples.end());
  // end_audio() is not called in this test, so these two seconds of zeros have to bring the final
  // result. At 22050 Hz they are 44100 samples.
  audio.resize(audio.size() + speech->rate * 2, 0.0f);
  feed(*request, audio);
  ASSERT_TRUE(listener.wait_for_final(60s)) << "no final result after speech and silence";

  // Declared after the request, so the mutex is released before the request is torn down and a
  // callback waiting for it can finish.
  std::lock_guard lock(listener.mutex);
  ASSERT_GE(listener.results.size(), 2u);
  EXPECT_FALSE(listener.results.front().is_final) << "partial results come first";
  EXPECT_FALSE(listener.results.front().text.empty());
  const std::string& final_text = listener.results.back().text;
  EXPECT_TRUE(final_text.find("hello") != std::string::npos || final_text.find("world") != std::string::npos)
      << final_text;
  EXPECT_EQ(std::count_if(listener.results.begin(), listener.results.end(), [](auto& r) { return r.is_final; }), 1)
      << "the final result ends the request";
  EXPECT_TRUE(listener.errors.empty());
}

// Interrupts running work.
TEST(PocketSphinx, EndingTheAudioGivesTheFinalTextAndDroppedRequestsSendNothing) {
  auto speech = spoken("good morning");
  if (!speech) GTEST_SKIP() << "espeak-ng is not installed (scripts/install-deps installs it)";
  auto recognizer = speech_recognizer::make_pocketsphinx_recognizer();
  {
    // No trailing silence: the final text comes from the end of the audio.
    Listener listener;
    auto request = recognizer->open_request(speech->rate, {}, listener.handlers());
    ASSERT_TRUE(request);
    feed(*request, speech->samples);
    request->end_audio();
    ASSERT_TRUE(listener.wait_for_final(60s));
  }
  // Requests torn down in the middle of decoding, one cancelled first: no hang, nothing sent afterwards.
  std::atomic<int> after_drop{0};
  for (bool cancel_first : {true, false}) {
    std::atomic<bool> dropped{false};
    // dropped adds 0 or 1, so results that arrive while the request lives leave after_drop alone,
    // and only one sent after reset() has returned and the flag is set raises it.
    speech_recognizer::Handlers handlers{[&](const speech_recognizer::Result&) { after_drop += dropped.load(); }, {}};
    auto request = recognizer->open_request(speech->rate, {}, handlers);
    ASSERT_TRUE(request);
    feed(*request, speech->samples);
    if (cancel_first) request->cancel();
    request.reset();
    dropped = true;
  }
  // Gives a result still on its way the time to arrive and be counted.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(after_drop.load(), 0);
  recognizer.reset();  // with the decoders it kept
}

}  // namespace
