#pragma once
// Microphone capture for one dictation: the chosen device opened at its default configuration, every buffer
// turned into mono float samples at the device's rate and appended to the dictation's own take, and the
// conversion of a recording to 16 kHz for the speech engines.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "dictation/apple_speech.hpp"
#include "dictation/dictation_state.hpp"
#include "platform/audio_capture.hpp"
#include "platform/window_shell.hpp"

namespace microphone {

// What the capture callback holds for the life of its stream.
struct CaptureContext {
  std::shared_ptr<dictation_state::RecordingFlag> recording;
  std::shared_ptr<std::atomic<std::uint64_t>> generation_counter;
  std::uint64_t generation = 0;
  std::uint16_t channels = 1;
  std::shared_ptr<dictation_state::Take> take;
  apple_speech::AppleFeedHandle apple_feed;  // inactive unless the on-device recogniser attaches a request
};

// Mono samples of an interleaved buffer: each frame's mean (a short last frame still divided by the channel
// count); 16-bit samples are scaled by 2^-15 first.
std::vector<float> to_mono(const float* samples, std::size_t count, std::uint16_t channels);
std::vector<float> to_mono(const std::int16_t* samples, std::size_t count, std::uint16_t channels);
// The data callback's work: drops the buffer once the recording flag is clear or a later dictation has started,
// else hands its mono samples to the on-device recogniser's feed, then appends them to the take.
void on_buffer(const CaptureContext& context, std::vector<float> mono);

// Opens the device that the settings choose. On failure it emits "recording-error" with the sentence, clears the
// recording flag and answers none. The device's rate goes into the take's rate cell before the format is checked.
std::unique_ptr<audio_capture::Stream> open_microphone(window_shell::WindowShell& shell, const CaptureContext& context);
// Pauses the stream (a failure is logged), then releases it.
void stop_microphone(std::unique_ptr<audio_capture::Stream> stream);

// Linear interpolation to 16000 Hz, without filtering; a rate of 0 is taken as 16000.
std::vector<float> resample_to_16k(const std::vector<float>& samples, std::uint32_t rate);

}  // namespace microphone
