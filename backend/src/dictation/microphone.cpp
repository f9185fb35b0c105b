/*
 * Turns the input device's buffers into one dictation's mono samples. open_microphone picks the
 * device, builds a stream whose callbacks go through to_mono into on_buffer, and starts it; a step
 * that fails ends in refuse, which reports it and clears the recording flag. The callbacks share
 * the flag, the generation counter and the take with the rest of the dictation, so clearing the
 * flag is enough to make later buffers vanish, even before stop_microphone releases the stream.
 */
#include "dictation/microphone.hpp"

#include <cmath>

#include "common/log.hpp"
#include "common/resample.hpp"
#include "dictation/input_devices.hpp"

namespace microphone {
namespace {

template <typename S>
std::vector<float> mean_of_frames(const S* samples, std::size_t count, std::uint16_t channels, float scale) {
  const std::size_t width = channels == 0 ? 1 : channels;
  std::vector<float> mono;
  // Rounded up to count a short last frame: 5 stereo samples make 3 frames.
  mono.reserve((count + width - 1) / width);
  for (std::size_t at = 0; at < count; at += width) {
    float sum = 0;
    for (std::size_t i = at; i < at + width && i < count; ++i) sum += float(samples[i]) * scale;
    mono.push_back(sum / float(width));
  }
  return mono;
}

// Returns the null stream itself, so that each failing step of open_microphone can report and
// leave in one statement.
std::unique_ptr<audio_capture::Stream> refuse(window_shell::WindowShell& shell, const CaptureContext& context,
                                              const std::string& sentence) {
  vx::log("audio", "microphone not opened: {}", sentence);
  shell.emit("recording-error", sentence);
  context.recording->exchange(false);
  return nullptr;
}

}  // namespace

std::vector<float> to_mono(const float* samples, std::size_t count, std::uint16_t channels) {
  return mean_of_frames(samples, count, channels, 1.0f);
}

std::vector<float> to_mono(const std::int16_t* samples, std::size_t count, std::uint16_t channels) {
  // Maps -32768 to exactly -1.0 and 32767 to just under 1.0.
  return mean_of_frames(samples, count, channels, 1.0f / 32768.0f);
}

void on_buffer(const CaptureContext& context, std::vector<float> mono) {
  if (!context.recording->load()) return;
  // The flag alone is not enough: a later dictation may have set it again while an old stream
  // still delivers, and the generation tells the two apart.
  if (context.generation_counter->load() != context.generation) return;
  context.apple_feed.feed(mono);
  context.take->samples.with([&](std::vector<float>& all) { all.insert(all.end(), mono.begin(), mono.end()); });
}

std::unique_ptr<audio_capture::Stream> open_microphone(window_shell::WindowShell& shell,
                                                       const CaptureContext& given) {
  audio_capture::Host& host = shell.audio_capture();
  auto device = input_devices::resolve_input_device(shell);
  if (!device) return refuse(shell, given, "No microphone found");
  auto config = host.default_input_config(*device);
  if (auto* error = std::get_if<std::string>(&config)) return refuse(shell, given, "Mic config error: " + *error);
  audio_capture::Config chosen = std::get<audio_capture::Config>(config);
  given.take->sample_rate.set(chosen.sample_rate);
  // Only these two formats have a data callback below, so others are refused before a stream is
  // built.
  if (chosen.format != audio_capture::SampleFormat::F32 && chosen.format != audio_capture::SampleFormat::I16) {
    return refuse(shell, given, std::string("Unsupported audio format: ") + audio_capture::short_name(chosen.format));
  }
  // The callbacks capture this copy by value, and its shared pointers keep the flag, the counter
  // and the take alive for as long as the callbacks exist.
  CaptureContext context = given;
  context.channels = chosen.channels == 0 ? 1 : chosen.channels;
  audio_capture::Callbacks callbacks;
  callbacks.on_float = [context](const float* data, std::size_t count) {
    on_buffer(context, to_mono(data, count, context.channels));
  };
  callbacks.on_i16 = [context](const std::int16_t* data, std::size_t count) {
    on_buffer(context, to_mono(data, count, context.channels));
  };
  callbacks.on_error = [](const std::string& error) { vx::log("audio", "stream error: {}", error); };
  auto built = host.build_input_stream(*device, chosen, std::move(callbacks));
  if (auto* error = std::get_if<std::string>(&built)) return refuse(shell, given, "Failed to open mic: " + *error);
  auto stream = std::move(std::get<std::unique_ptr<audio_capture::Stream>>(built));
  if (auto error = stream->play()) {
    // Released before the failure is reported and the flag cleared.
    stream.reset();
    return refuse(shell, given, "Failed to start mic: " + *error);
  }
  vx::log("audio", "microphone open: {} channel(s) at {} Hz ({})", chosen.channels, chosen.sample_rate,
          audio_capture::short_name(chosen.format));
  return stream;
}

// Takes ownership, and accepts null, which is what a failed open returns. A failed pause does not
// prevent the release.
void stop_microphone(std::unique_ptr<audio_capture::Stream> stream) {
  if (!stream) return;
  if (auto error = stream->pause()) vx::log("audio", "could not pause the microphone stream: {}", *error);
  stream.reset();
}

std::vector<float> resample_to_16k(const std::vector<float>& samples, std::uint32_t rate) {
  return resample::linear_to_16k(samples, rate);
}

}  // namespace microphone
