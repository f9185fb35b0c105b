#pragma once
// Audio capture: the capture devices of the default host, their default input configuration, and input streams
// that hand every delivered buffer to a data callback on the capture thread.
//
// Two implementations: PortAudio (the application) and a scripted one in memory (tests and the bridge shell),
// whose devices replay a WAV file or a list of frames in 10 ms buffers at their rate's pace and can be lost on cue.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace audio_capture {

enum class SampleFormat { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };
// "I8" … "F64".
const char* short_name(SampleFormat format);

struct Config {
  std::uint16_t channels = 1;
  std::uint32_t sample_rate = 16000;
  SampleFormat format = SampleFormat::F32;
};

// A device of the host, by its position in the host's own list.
struct Device {
  int index = -1;
  bool operator==(const Device&) const = default;
};

// Interleaved samples of one buffer, in the stream's own format (only F32 and I16 streams are built).
using FloatData = std::function<void(const float* samples, std::size_t count)>;
using I16Data = std::function<void(const std::int16_t* samples, std::size_t count)>;
// The stream's trouble, with the library's text; a lost device says "device not available".
using ErrorCallback = std::function<void(const std::string& error)>;

struct Callbacks {
  FloatData on_float;  // for an F32 configuration
  I16Data on_i16;      // for an I16 configuration
  ErrorCallback on_error;
};

class Stream {
 public:
  virtual ~Stream() = default;  // releasing a stream stops capture and frees the device
  // Both answer the library's error text when they fail.
  virtual std::optional<std::string> play() = 0;
  virtual std::optional<std::string> pause() = 0;
};

template <typename T>
using Outcome = std::variant<T, std::string>;  // the value, or the library's error text

class Host {
 public:
  virtual ~Host() = default;
  virtual std::optional<Device> default_input() = 0;
  // The devices that can capture, in the host's order; none when the list cannot be read.
  virtual std::optional<std::vector<Device>> input_devices() = 0;
  // None when the name cannot be read.
  virtual std::optional<std::string> device_name(const Device& device) = 0;
  virtual Outcome<Config> default_input_config(const Device& device) = 0;
  virtual Outcome<std::unique_ptr<Stream>> build_input_stream(const Device& device, const Config& config,
                                                               Callbacks callbacks) = 0;
};

// The default host through PortAudio. Streams ask for min(max input channels, 2) channels at the default rate
// as 32-bit floats; a stream that stops delivering for two seconds while it plays is reported as a lost device.
std::unique_ptr<Host> portaudio_host();

// ---- in memory ----

struct ScriptedDevice {
  std::optional<std::string> name;  // none: the name cannot be read
  Config config;
  std::vector<float> frames;  // interleaved, −1…1; I16 devices deliver them as 16-bit integers
  std::optional<std::string> config_error;  // the configuration cannot be read
  std::optional<std::string> build_error, play_error, pause_error;
};

// A device that replays a 16-bit PCM or 32-bit float WAV file (its rate, channels and format). Throws
// std::runtime_error with a sentence when the file cannot be read or is another kind of WAV.
ScriptedDevice device_from_wav(const std::string& path, std::optional<std::string> name = std::nullopt);

class MemoryHost : public Host {
 public:
  MemoryHost();
  ~MemoryHost() override;

  // Arranging the devices; `set_default` takes a position in the list, none for no default device.
  void add_device(ScriptedDevice device);
  void clear_devices();
  void set_default(std::optional<int> index);
  void refuse_device_list(bool refuse);
  // Every stream of the device goes quiet and reports "device not available" once.
  void lose_device(int index);
  // Streams that have delivered their whole recording, and streams built so far.
  int finished_streams() const;
  int built_streams() const;

  std::optional<Device> default_input() override;
  std::optional<std::vector<Device>> input_devices() override;
  std::optional<std::string> device_name(const Device& device) override;
  Outcome<Config> default_input_config(const Device& device) override;
  Outcome<std::unique_ptr<Stream>> build_input_stream(const Device& device, const Config& config,
                                                       Callbacks callbacks) override;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace audio_capture
