// The scripted capture host: every stream runs a thread of its own that delivers the device's frames in 10 ms
// buffers, each at the moment it would have been recorded, then nothing more.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/audio_capture.hpp"

namespace audio_capture {

const char* short_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8: return "I8";
    case SampleFormat::I16: return "I16";
    case SampleFormat::I32: return "I32";
    case SampleFormat::I64: return "I64";
    case SampleFormat::U8: return "U8";
    case SampleFormat::U16: return "U16";
    case SampleFormat::U32: return "U32";
    case SampleFormat::U64: return "U64";
    case SampleFormat::F32: return "F32";
    case SampleFormat::F64: return "F64";
  }
  // Reached only by a value outside the enumeration.
  return "?";
}

namespace {

// WAV numbers are little-endian, and assembling them by bytes works on any host. The top byte is
// widened first, because shifting 0x80 or more by 24 would not fit an int.
std::uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
std::uint16_t le16(const unsigned char* p) { return std::uint16_t(p[0] | p[1] << 8); }

// Points into the file's bytes, so it is valid only while that vector lives unchanged.
struct Chunk {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
};

// Finds a chunk of a RIFF/WAVE file by its identifier.
std::optional<Chunk> find_chunk(const std::vector<unsigned char>& file, const char* id) {
  // The first chunk follows "RIFF", a four-byte size and "WAVE".
  std::size_t at = 12;
  while (at + 8 <= file.size()) {
    std::size_t size = le32(&file[at + 4]);
    // The declared size is cut to the bytes that are there, so a truncated file gives a shorter
    // chunk instead of a read past the end.
    if (std::memcmp(&file[at], id, 4) == 0) return Chunk{&file[at + 8], std::min(size, file.size() - at - 8)};
    // Chunks are padded to an even length: one of 5 bytes at 12 puts the next at 12 + 8 + 5 + 1 =
    // 26.
    at += 8 + size + (size & 1);
  }
  return std::nullopt;
}

}  // namespace

ScriptedDevice device_from_wav(const std::string& path, std::optional<std::string> name) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("The test microphone " + path + " cannot be read.");
  std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(&file[8], "WAVE", 4) != 0)
    throw std::runtime_error("The test microphone " + path + " is not a WAV file.");
  auto fmt = find_chunk(file, "fmt ");
  auto data = find_chunk(file, "data");
  // The fields read below reach up to byte 15 of the format chunk, hence the minimum of 16.
  if (!fmt || fmt->size < 16 || !data) throw std::runtime_error("The test microphone " + path + " has no audio.");
  std::uint16_t tag = le16(fmt->data), channels = le16(fmt->data + 2), bits = le16(fmt->data + 14);
  if (tag == 0xFFFE && fmt->size >= 26) tag = le16(fmt->data + 24);  // the extensible form names its sub-format
  ScriptedDevice device;
  device.name = name;
  device.config.channels = std::max<std::uint16_t>(channels, 1);
  device.config.sample_rate = le32(fmt->data + 4);
  // Tag 1 is integer PCM and tag 3 is IEEE float. Samples are scaled by 32768, so 16384 becomes
  // 0.5 and -32768 becomes -1; leftover bytes that make no whole sample are dropped.
  if (tag == 1 && bits == 16) {
    device.config.format = SampleFormat::I16;
    for (std::size_t i = 0; i + 1 < data->size; i += 2)
      device.frames.push_back(float(std::int16_t(le16(data->data + i))) / 32768.0f);
  } else if (tag == 3 && bits == 32) {
    device.config.format = SampleFormat::F32;
    for (std::size_t i = 0; i + 3 < data->size; i += 4) {
      std::uint32_t bits32 = le32(data->data + i);
      float value;
      std::memcpy(&value, &bits32, 4);
      device.frames.push_back(value);
    }
  } else {
    throw std::runtime_error("The test microphone " + path + " must be 16-bit PCM or 32-bit float.");
  }
  return device;
}

struct MemoryHost::Impl {
  std::mutex mutex;
  std::vector<ScriptedDevice> devices;
  // Runs parallel to `devices`. It is a count and not a flag so that a stream can compare it with
  // the value at its creation: older streams are lost, one built afterwards plays.
  std::vector<int> lost_generation;  // per device: how often it was lost
  std::optional<int> default_index;
  bool refuse_list = false;
  int finished = 0;
  int built = 0;
};

namespace {

// Replays its own copy of the device, so later changes to the host's list do not alter its frames.
// Callbacks run on the stream's thread.
class MemoryStream : public Stream {
 public:
  MemoryStream(std::shared_ptr<MemoryHost::Impl> host, int index, ScriptedDevice device, Callbacks callbacks)
      : host_(std::move(host)), index_(index), device_(std::move(device)), callbacks_(std::move(callbacks)) {
    std::lock_guard lock(host_->mutex);
    lost_seen_ = host_->lost_generation[index_];
  }
  // Ending is set under the mutex so that the waiting thread cannot miss it, and the join keeps
  // callbacks from running after destruction. A stream must therefore not be released from its own
  // callback, where it would join itself.
  ~MemoryStream() override {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // The first call starts the thread and later ones wake it. After the recording has ended or the
  // device was lost the thread object stays joinable, so playing again does not restart the
  // delivery.
  std::optional<std::string> play() override {
    if (device_.play_error) return device_.play_error;
    std::lock_guard lock(mutex_);
    playing_ = true;
    if (!thread_.joinable()) thread_ = std::thread([this] { deliver(); });
    wake_.notify_all();
    return std::nullopt;
  }
  // Does not wait for the thread: a buffer that is already due or under way can still arrive after
  // this returns.
  std::optional<std::string> pause() override {
    if (device_.pause_error) return device_.pause_error;
    std::lock_guard lock(mutex_);
    playing_ = false;
    return std::nullopt;
  }

 private:
  bool lost() {
    std::lock_guard lock(host_->mutex);
    return host_->lost_generation[index_] != lost_seen_;
  }

  void deliver_buffer(std::size_t from, std::size_t count) {
    const float* frames = device_.frames.data() + from;
    if (device_.config.format == SampleFormat::I16) {
      // Reverses the scaling of device_from_wav: 0.5 becomes 16384, while 1.0 would become 32768
      // and is limited to 32767.
      std::vector<std::int16_t> ints(count);
      for (std::size_t i = 0; i < count; ++i)
        ints[i] = std::int16_t(std::clamp(std::lround(frames[i] * 32768.0f), -32768l, 32767l));
      if (callbacks_.on_i16) callbacks_.on_i16(ints.data(), count);
    } else if (callbacks_.on_float) {
      callbacks_.on_float(frames, count);
    }
  }

  void deliver() {
    using clock = std::chrono::steady_clock;
    const std::size_t channels = std::max<std::size_t>(device_.config.channels, 1);
    // Counts samples, not frames: 16000 Hz in stereo gives 160 × 2 = 320. Rates below 100 still
    // get one frame, so the position always advances.
    const std::size_t per_buffer = std::max<std::size_t>(device_.config.sample_rate / 100, 1) * channels;
    std::size_t at = 0;
    auto due = clock::now();
    std::unique_lock lock(mutex_);
    while (!ending_) {
      if (!playing_) {
        wake_.wait(lock, [&] { return ending_ || playing_; });
        // Restarts the schedule after a pause; otherwise the buffers missed meanwhile would arrive
        // in a burst. The position is kept, so the recording resumes where it stopped.
        due = clock::now();
        continue;
      }
      // True only when the stream is ending; reaching the due time gives false and the buffer goes
      // out.
      if (wake_.wait_until(lock, due, [&] { return ending_; })) break;
      // Callbacks run without the lock, so they may call play() or pause() without blocking
      // themselves.
      lock.unlock();
      if (lost()) {
        if (callbacks_.on_error) callbacks_.on_error("device not available");
        lock.lock();
        break;
      }
      // The last buffer may be shorter: 400 samples at 16000 Hz mono arrive as 160, 160 and 80. An
      // empty recording makes no data call and counts as finished straight away.
      std::size_t count = std::min(per_buffer, device_.frames.size() - at);
      if (count > 0) deliver_buffer(at, count);
      at += count;
      if (at >= device_.frames.size()) {
        std::lock_guard host_lock(host_->mutex);
        // Counted after the last data callback has returned, so whoever sees the new number knows
        // that all samples were handed over.
        ++host_->finished;
        lock.lock();
        break;
      }
      // Advances from the previous due time and not from now, so a slow callback does not delay
      // the whole schedule.
      due += std::chrono::milliseconds(10);
      lock.lock();
    }
  }

  std::shared_ptr<MemoryHost::Impl> host_;
  int index_;
  ScriptedDevice device_;
  Callbacks callbacks_;
  int lost_seen_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool playing_ = false, ending_ = false;
  std::thread thread_;
};

}  // namespace

// Streams share this state and keep it alive if they outlast the host.
MemoryHost::MemoryHost() : impl_(std::make_shared<Impl>()) {}
MemoryHost::~MemoryHost() = default;

void MemoryHost::add_device(ScriptedDevice device) {
  std::lock_guard lock(impl_->mutex);
  impl_->devices.push_back(std::move(device));
  impl_->lost_generation.push_back(0);
}

void MemoryHost::clear_devices() {
  std::lock_guard lock(impl_->mutex);
  impl_->devices.clear();
  impl_->lost_generation.clear();
  impl_->default_index.reset();
}

// The position is not checked here; default_input gives nothing as long as it lies past the end of
// the list.
void MemoryHost::set_default(std::optional<int> index) {
  std::lock_guard lock(impl_->mutex);
  impl_->default_index = index;
}

void MemoryHost::refuse_device_list(bool refuse) {
  std::lock_guard lock(impl_->mutex);
  impl_->refuse_list = refuse;
}

void MemoryHost::lose_device(int index) {
  std::lock_guard lock(impl_->mutex);
  if (index >= 0 && index < int(impl_->lost_generation.size())) ++impl_->lost_generation[index];
}

int MemoryHost::finished_streams() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->finished;
}

int MemoryHost::built_streams() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->built;
}

std::optional<Device> MemoryHost::default_input() {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->default_index || *impl_->default_index >= int(impl_->devices.size())) return std::nullopt;
  return Device{*impl_->default_index};
}

std::optional<std::vector<Device>> MemoryHost::input_devices() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->refuse_list) return std::nullopt;
  std::vector<Device> list;
  for (int i = 0; i < int(impl_->devices.size()); ++i) list.push_back({i});
  return list;
}

std::optional<std::string> MemoryHost::device_name(const Device& device) {
  std::lock_guard lock(impl_->mutex);
  if (device.index < 0 || device.index >= int(impl_->devices.size())) return std::nullopt;
  return impl_->devices[device.index].name;
}

Outcome<Config> MemoryHost::default_input_config(const Device& device) {
  std::lock_guard lock(impl_->mutex);
  if (device.index < 0 || device.index >= int(impl_->devices.size())) return std::string("device not available");
  const ScriptedDevice& scripted = impl_->devices[device.index];
  if (scripted.config_error) return *scripted.config_error;
  return scripted.config;
}

// Checks the device, then its scripted error, then the format; only a request that passes all
// three is counted as built.
Outcome<std::unique_ptr<Stream>> MemoryHost::build_input_stream(const Device& device, const Config& config,
                                                                 Callbacks callbacks) {
  ScriptedDevice scripted;
  {
    // Must be released before the stream is made, because the MemoryStream constructor locks the
    // same non-recursive mutex.
    std::lock_guard lock(impl_->mutex);
    if (device.index < 0 || device.index >= int(impl_->devices.size())) return std::string("device not available");
    scripted = impl_->devices[device.index];
    if (scripted.build_error) return *scripted.build_error;
    if (config.format != SampleFormat::F32 && config.format != SampleFormat::I16)
      return std::string("sample format not supported");
    ++impl_->built;
  }
  // The requested configuration replaces the device's own without converting the frames: another
  // rate or channel count only changes how the same samples are cut into buffers.
  scripted.config = config;
  return std::unique_ptr<Stream>(new MemoryStream(impl_, device.index, std::move(scripted), std::move(callbacks)));
}

}  // namespace audio_capture
