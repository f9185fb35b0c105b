// Capture through PortAudio's default host API. PortAudio is initialised once for the process and never
// terminated (streams may be released from any thread at any time).
//
// While PortAudio starts, the sound libraries below it (ALSA, JACK) write what they find (cards that are not
// there, no JACK server) to standard error line by line, that is into the debug log. Their message handlers are
// replaced first: the messages are counted and the first one kept, and once PortAudio has started one "[audio]"
// line tells of them; later ones are dropped. JACK is told not to start a server of its own.
//
// PortAudio does not report a device that goes away while it records; its callbacks simply stop. A watcher thread
// per stream therefore treats two seconds without a buffer, while the stream plays, as a lost device: the stream is
// stopped and the error callback told "device not available", once.
#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "common/log.hpp"
#include "platform/audio_capture.hpp"

namespace audio_capture {
namespace {

constexpr auto kSilentLimit = std::chrono::seconds(2);

struct LibraryMessages {
  std::mutex mutex;
  int count = 0;
  std::string first;
  bool told = false;
};

LibraryMessages& library_messages() {
  static LibraryMessages messages;
  return messages;
}

void note_library_message(const char* text) {
  LibraryMessages& messages = library_messages();
  std::lock_guard lock(messages.mutex);
  if (messages.told) return;
  if (messages.count++ == 0) messages.first = text ? text : "";
}

void on_alsa_message(const char*, int, const char*, int, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  note_library_message(text);
}

void on_jack_message(const char* text) { note_library_message(text); }

void quiet_sound_libraries() {
  setenv("JACK_NO_START_SERVER", "1", 1);
  snd_lib_error_set_handler(&on_alsa_message);
  jack_set_error_function(&on_jack_message);
  jack_set_info_function(&on_jack_message);
}

void tell_library_messages() {
  LibraryMessages& messages = library_messages();
  std::lock_guard lock(messages.mutex);
  messages.told = true;
  if (messages.count == 0) return;
  vx::log("audio", "the sound libraries reported {} problem(s) while the devices were listed; the first: {}",
          messages.count, messages.first);
}

std::optional<std::string> initialise() {
  static std::once_flag once;
  static PaError result = paNoError;
  std::call_once(once, [] {
    quiet_sound_libraries();
    result = Pa_Initialize();
    quiet_sound_libraries();  // a back end may have put its own handler in place of ours
    tell_library_messages();
  });
  if (result != paNoError) return std::string(Pa_GetErrorText(result));
  return std::nullopt;
}

const PaDeviceInfo* info_of(const Device& device) {
  if (initialise() || device.index < 0 || device.index >= Pa_GetDeviceCount()) return nullptr;
  return Pa_GetDeviceInfo(device.index);
}

class PortAudioStream : public Stream {
 public:
  explicit PortAudioStream(Callbacks callbacks) : callbacks_(std::move(callbacks)) {}
  ~PortAudioStream() override {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
    }
    wake_.notify_all();
    if (watcher_.joinable()) watcher_.join();
    if (stream_) {
      Pa_AbortStream(stream_);
      Pa_CloseStream(stream_);
    }
  }

  std::optional<std::string> open(const Device& device, const Config& config) {
    PaStreamParameters input{};
    input.device = device.index;
    input.channelCount = config.channels;
    input.sampleFormat = config.format == SampleFormat::I16 ? paInt16 : paFloat32;
    const PaDeviceInfo* info = info_of(device);
    input.suggestedLatency = info ? info->defaultLowInputLatency : 0;
    channels_ = config.channels;
    int16_ = config.format == SampleFormat::I16;
    PaError error = Pa_OpenStream(&stream_, &input, nullptr, config.sample_rate, paFramesPerBufferUnspecified,
                                  paNoFlag, &PortAudioStream::on_buffer, this);
    if (error != paNoError) {
      stream_ = nullptr;
      return std::string(Pa_GetErrorText(error));
    }
    return std::nullopt;
  }

  std::optional<std::string> play() override {
    PaError error = Pa_StartStream(stream_);
    if (error != paNoError) return std::string(Pa_GetErrorText(error));
    last_buffer_.store(now_ms());
    std::lock_guard lock(mutex_);
    playing_ = true;
    if (!watcher_.joinable()) watcher_ = std::thread([this] { watch(); });
    return std::nullopt;
  }

  std::optional<std::string> pause() override {
    {
      std::lock_guard lock(mutex_);
      playing_ = false;
    }
    if (Pa_IsStreamStopped(stream_) == 1) return std::nullopt;
    PaError error = Pa_StopStream(stream_);
    if (error != paNoError) return std::string(Pa_GetErrorText(error));
    return std::nullopt;
  }

 private:
  static std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }

  static int on_buffer(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                       PaStreamCallbackFlags, void* user) {
    auto* self = static_cast<PortAudioStream*>(user);
    self->last_buffer_.store(now_ms());
    if (!input) return paContinue;
    std::size_t count = std::size_t(frames) * self->channels_;
    if (self->int16_) {
      if (self->callbacks_.on_i16) self->callbacks_.on_i16(static_cast<const std::int16_t*>(input), count);
    } else if (self->callbacks_.on_float) {
      self->callbacks_.on_float(static_cast<const float*>(input), count);
    }
    return paContinue;
  }

  void watch() {
    std::unique_lock lock(mutex_);
    while (!ending_) {
      wake_.wait_for(lock, std::chrono::milliseconds(250));
      if (ending_ || !playing_) continue;
      if (now_ms() - last_buffer_.load() < std::chrono::milliseconds(kSilentLimit).count()) continue;
      playing_ = false;
      lock.unlock();
      Pa_AbortStream(stream_);
      if (callbacks_.on_error) callbacks_.on_error("device not available");
      lock.lock();
    }
  }

  Callbacks callbacks_;
  PaStream* stream_ = nullptr;
  unsigned channels_ = 1;
  bool int16_ = false;
  std::atomic<std::int64_t> last_buffer_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool playing_ = false, ending_ = false;
  std::thread watcher_;
};

class PortAudioHost : public Host {
 public:
  std::optional<Device> default_input() override {
    if (initialise()) return std::nullopt;
    PaDeviceIndex index = Pa_GetDefaultInputDevice();
    if (index == paNoDevice) return std::nullopt;
    return Device{index};
  }

  std::optional<std::vector<Device>> input_devices() override {
    if (initialise()) return std::nullopt;
    PaDeviceIndex count = Pa_GetDeviceCount();
    if (count < 0) return std::nullopt;
    std::vector<Device> devices;
    for (PaDeviceIndex i = 0; i < count; ++i) {
      const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
      if (info && info->maxInputChannels > 0) devices.push_back({i});
    }
    return devices;
  }

  std::optional<std::string> device_name(const Device& device) override {
    const PaDeviceInfo* info = info_of(device);
    if (!info || !info->name) return std::nullopt;
    return std::string(info->name);
  }

  Outcome<Config> default_input_config(const Device& device) override {
    if (auto error = initialise()) return *error;
    const PaDeviceInfo* info = info_of(device);
    if (!info) return std::string(Pa_GetErrorText(paInvalidDevice));
    if (info->maxInputChannels < 1) return std::string("the device has no input channels");
    Config config;
    config.channels = std::uint16_t(std::min(info->maxInputChannels, 2));
    config.sample_rate = std::uint32_t(info->defaultSampleRate);
    config.format = SampleFormat::F32;
    return config;
  }

  Outcome<std::unique_ptr<Stream>> build_input_stream(const Device& device, const Config& config,
                                                       Callbacks callbacks) override {
    if (auto error = initialise()) return *error;
    auto stream = std::make_unique<PortAudioStream>(std::move(callbacks));
    if (auto error = stream->open(device, config)) return *error;
    return std::unique_ptr<Stream>(std::move(stream));
  }
};

}  // namespace

std::unique_ptr<Host> portaudio_host() { return std::make_unique<PortAudioHost>(); }

}  // namespace audio_capture
