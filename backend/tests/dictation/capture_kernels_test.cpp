// The pure kernels of capture and the recording: mono mixing, resampling to 16 kHz, quiet frames and the WAV
// encoding, against the values that the speech engines and History rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "dictation/history_row.hpp"
#include "dictation/microphone.hpp"
#include "dictation/quiet_frames.hpp"

namespace {

TEST(Mono, FramesAreMeanedAndSixteenBitIsScaledByTwoToTheMinus15) {
  const float stereo[] = {0.5f, -0.5f, 1.0f, 0.0f};
  EXPECT_EQ(microphone::to_mono(stereo, 4, 2), (std::vector<float>{0.0f, 0.5f}));
  const std::int16_t ints[] = {16384, -32768, 32767};
  EXPECT_EQ(microphone::to_mono(ints, 3, 1), (std::vector<float>{0.5f, -1.0f, 32767.0f / 32768.0f}));
  // A short last frame is still divided by the channel count.
  const float three[] = {0.5f, 0.5f, 0.5f};
  EXPECT_EQ(microphone::to_mono(three, 3, 2), (std::vector<float>{0.5f, 0.25f}));
}

TEST(Resample, LinearInterpolationTo16kHz) {
  std::vector<float> ramp(480);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i);
  auto down = microphone::resample_to_16k(ramp, 48000);
  ASSERT_EQ(down.size(), 160u);
  for (std::size_t i = 0; i < down.size(); ++i) EXPECT_EQ(down[i], ramp[3 * i]);

  EXPECT_EQ(microphone::resample_to_16k(std::vector<float>(441, 0.25f), 44100).size(), 160u);
  // Past the last input sample its right neighbour is the sample itself.
  EXPECT_EQ(microphone::resample_to_16k({0, 1, 2, 3}, 8000), (std::vector<float>{0, 0.5, 1, 1.5, 2, 2.5, 3, 3}));
  EXPECT_TRUE(microphone::resample_to_16k({}, 44100).empty());
  std::vector<float> any = {0.1f, -0.7f, 0.3f};
  EXPECT_EQ(microphone::resample_to_16k(any, 16000), any);
}

TEST(QuietFrames, FramesAgainstTheLoudestAndTheFloor) {
  EXPECT_EQ(quiet_frames::quiet_frames(std::vector<float>(320, 0.0f)), (std::vector<bool>{true, true}));
  EXPECT_TRUE(quiet_frames::quiet_frames({}).empty());

  // 170 samples: the second frame's level is over its own 10 samples (0.5 there, louder than the first's 0.05).
  std::vector<float> short_tail(160, 0.05f);
  short_tail.insert(short_tail.end(), 10, 0.5f);
  EXPECT_EQ(quiet_frames::quiet_frames(short_tail), (std::vector<bool>{true, false}));

  // The threshold is 0.15 of the loudest frame, or the floor 0.004 when that is higher; a frame exactly at it is
  // not quiet. A one-sample last frame has exactly its sample's size as its level.
  struct Case {
    float loudest, last;
    bool quiet;
  };
  const float relative = 0.15f * 1.0f;
  for (Case c : {Case{1.0f, relative, false}, Case{1.0f, std::nextafter(relative, 0.0f), true},
                 Case{0.02f, 0.004f, false}, Case{0.02f, std::nextafter(0.004f, 0.0f), true},
                 Case{0.02f, 0.0031f, true}, Case{0.1f, 0.016f, false}, Case{0.1f, 0.014f, true}}) {
    std::vector<float> samples(160, c.loudest);
    samples.push_back(c.last);
    EXPECT_EQ(quiet_frames::quiet_frames(samples), (std::vector<bool>{false, c.quiet})) << c.loudest << " " << c.last;
  }
  auto frame = [](float level) { return std::vector<float>(160, level); };

  // A NaN frame is ignored for the loudest level.
  std::vector<float> with_nan = frame(0.02f);
  with_nan.push_back(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(quiet_frames::quiet_frames(with_nan)[0], false);
}

std::uint32_t le32(const vx::Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}
std::int16_t le16(const vx::Bytes& b, std::size_t at) { return std::int16_t(b[at] | b[at + 1] << 8); }

TEST(Wav, HeaderAndSamplesAsTheHistoryPlayerReadsThem) {
  auto wav = std::get<vx::Bytes>(history_row::samples_to_wav_bytes(
      {1.0f, -1.0f, 0.5f, 2.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(), -0.5f}, 16000));
  ASSERT_EQ(wav.size(), 44u + 14u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(le32(wav, 4), 36u + 14u);
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(le32(wav, 16), 16u);
  EXPECT_EQ(le16(wav, 20), 1);
  EXPECT_EQ(le16(wav, 22), 1);
  EXPECT_EQ(le32(wav, 24), 16000u);
  EXPECT_EQ(le32(wav, 28), 32000u);
  EXPECT_EQ(le16(wav, 32), 2);
  EXPECT_EQ(le16(wav, 34), 16);
  EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
  EXPECT_EQ(le32(wav, 40), 14u);
  std::vector<std::int16_t> samples;
  for (std::size_t at = 44; at < wav.size(); at += 2) samples.push_back(le16(wav, at));
  EXPECT_EQ(samples, (std::vector<std::int16_t>{32767, -32767, 16383, 32767, -32767, 0, -16383}));

  auto empty = std::get<vx::Bytes>(history_row::samples_to_wav_bytes({}, 0));
  EXPECT_EQ(empty.size(), 44u);
  EXPECT_EQ(le32(empty, 4), 36u);
  EXPECT_EQ(le32(empty, 24), 0u);
  EXPECT_EQ(le32(empty, 40), 0u);
}

TEST(WordCount, RunsOfNonWhiteSpace) {
  EXPECT_EQ(history_row::word_count("three   words\nhere"), 3u);
  EXPECT_EQ(history_row::word_count(""), 0u);
  EXPECT_EQ(history_row::word_count(" \u00a0 one\u2003two "), 2u);
}

}  // namespace
