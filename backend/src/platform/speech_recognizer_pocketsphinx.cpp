// PocketSphinx behind the recogniser seam. Each request has a thread of its own that takes the queued buffers,
// resamples them to 16 kHz, decodes, and sends the hypothesis whenever it changes (partial results); once speech
// has been heard and turns to silence, or when the audio ends, it closes the utterance and sends the final text,
// which ends the request. Decoders are expensive to load (about 90 MB of language model, dictionary and acoustic
// model, half a second), so none is loaded before a request needs one: the request's thread loads it while the
// audio queues, and idle decoders are kept by the recogniser for the next request until `release`.
//
// Nothing asks the person for permission here: recognition runs in the process, so the status is always
// "authorised". Contextual strings are kept with the request but do not change the decoding.
#include <malloc.h>
#include <pocketsphinx.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <thread>

#include "common/log.hpp"
#include "common/resample.hpp"
#include "platform/installed.hpp"
#include "platform/speech_recognizer.hpp"

#ifndef VX_POCKETSPHINX_MODELDIR
#define VX_POCKETSPHINX_MODELDIR "/usr/share/pocketsphinx/model"
#endif

namespace speech_recognizer {
namespace {

const std::filesystem::path kModelDir = std::filesystem::path(VX_POCKETSPHINX_MODELDIR) / "en-us";

struct DecoderDeleter {
  void operator()(ps_decoder_t* decoder) const { ps_free(decoder); }
};
using Decoder = std::unique_ptr<ps_decoder_t, DecoderDeleter>;

bool model_files_present() {
  std::error_code error;
  for (const char* name : {"en-us", "en-us.lm.bin", "cmudict-en-us.dict"})
    if (!std::filesystem::exists(kModelDir / name, error)) return false;
  return true;
}

Decoder load_decoder() {
  const std::string hmm = (kModelDir / "en-us").string();
  const std::string lm = (kModelDir / "en-us.lm.bin").string();
  const std::string dict = (kModelDir / "cmudict-en-us.dict").string();
  if (!model_files_present()) return nullptr;
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict",
                                 dict.c_str(), "-logfn", "/dev/null", nullptr);
  if (!config) return nullptr;
  Decoder decoder(ps_init(config));
  cmd_ln_free_r(config);
  return decoder;
}

// Idle decoders, shared by the recogniser and its requests (a request may outlive nothing but its recogniser's
// pool, which it holds). A decoder handed back after `release` is freed rather than kept.
class DecoderPool {
 public:
  // An idle decoder, else a newly loaded one; none when the model does not open.
  Decoder take() {
    {
      std::lock_guard lock(mutex_);
      kept_ = true;
      if (!idle_.empty()) {
        Decoder d = std::move(idle_.back());
        idle_.pop_back();
        return d;
      }
    }
    return load();
  }
  void give_back(Decoder decoder) {
    if (!decoder) return;
    std::unique_lock lock(mutex_);
    if (kept_) {
      idle_.push_back(std::move(decoder));
      return;
    }
    lock.unlock();
    decoder.reset();
    give_the_memory_back();
  }
  void release() {
    std::vector<Decoder> idle;
    {
      std::lock_guard lock(mutex_);
      kept_ = false;
      idle.swap(idle_);
    }
    if (idle.empty()) return;
    idle.clear();
    give_the_memory_back();
  }
  bool failed() {
    std::lock_guard lock(mutex_);
    return failed_;
  }

 private:
  Decoder load() {
    const auto started = std::chrono::steady_clock::now();
    Decoder decoder = load_decoder();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    if (decoder) {
      vx::log("speech", "the on-device recogniser's model is loaded ({} ms)", took.count());
    } else {
      vx::log("speech", "the on-device recogniser's model did not open (looked in {})", kModelDir.string());
      std::lock_guard lock(mutex_);
      failed_ = true;
    }
    return decoder;
  }
  // The model is a great many small blocks: once they are freed, the heap keeps them unless asked to give them
  // back to the system.
  static void give_the_memory_back() {
    malloc_trim(0);
    vx::log("speech", "the on-device recogniser's model is released");
  }

  std::mutex mutex_;
  std::vector<Decoder> idle_;
  bool kept_ = true;
  bool failed_ = false;
};

std::vector<std::int16_t> to_pcm16(const std::vector<float>& samples) {
  std::vector<std::int16_t> pcm(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    float s = std::isnan(samples[i]) ? 0.0f : std::clamp(samples[i], -1.0f, 1.0f);
    pcm[i] = std::int16_t(std::lrint(s * 32767.0f));
  }
  return pcm;
}

class SphinxRequest : public Request {
 public:
  SphinxRequest(std::shared_ptr<DecoderPool> pool, std::uint32_t rate, Handlers handlers)
      : pool_(std::move(pool)), rate_(rate == 0 ? 16000 : rate), handlers_(std::move(handlers)) {
    thread_ = std::thread([this] { run(); });
  }
  ~SphinxRequest() override {
    cancel();
    if (thread_.joinable()) thread_.join();
  }
  void append(const float* samples, std::size_t count) override {
    if (count == 0) return;
    {
      std::lock_guard lock(mutex_);
      if (ended_ || cancelled_) return;
      queue_.emplace_back(samples, samples + count);
    }
    wake_.notify_one();
  }
  void end_audio() override {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    wake_.notify_one();
  }
  void cancel() override {
    {
      std::lock_guard lock(mutex_);
      cancelled_ = true;
    }
    wake_.notify_one();
  }

 private:
  // The next buffer, or none once audio ended with nothing queued or the request was cancelled.
  std::optional<std::vector<float>> next() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return cancelled_ || ended_ || !queue_.empty(); });
    if (cancelled_ || queue_.empty()) return std::nullopt;
    std::vector<float> buffer = std::move(queue_.front());
    queue_.pop_front();
    return buffer;
  }
  bool cancelled() {
    std::lock_guard lock(mutex_);
    return cancelled_;
  }
  void send(std::string text, bool is_final) {
    if (cancelled() || !handlers_.on_result) return;
    handlers_.on_result(Result{std::move(text), is_final});
  }
  void report(const std::string& description) {
    if (!cancelled() && handlers_.on_error) handlers_.on_error(description);
  }
  static std::string hypothesis(ps_decoder_t* decoder) {
    const char* hyp = ps_get_hyp(decoder, nullptr);
    return hyp ? std::string(hyp) : std::string();
  }

  void run() {
    if (cancelled()) return;
    Decoder decoder = pool_->take();
    if (!decoder) {
      report("The on-device speech recogniser could not open its model.");
      send("", true);
      return;
    }
    if (ps_start_utt(decoder.get()) < 0) {
      report("The speech recogniser could not start listening.");
      pool_->give_back(std::move(decoder));
      return;
    }
    std::string last;
    bool heard_speech = false;
    while (auto buffer = next()) {
      std::vector<std::int16_t> pcm = to_pcm16(resample::linear_to_16k(*buffer, rate_));
      if (pcm.empty()) continue;
      if (ps_process_raw(decoder.get(), pcm.data(), pcm.size(), FALSE, FALSE) < 0) {
        report("The speech recogniser could not decode the audio.");
        break;
      }
      const bool in_speech = ps_get_in_speech(decoder.get()) != 0;
      std::string hyp = hypothesis(decoder.get());
      if (!hyp.empty() && hyp != last) {
        last = hyp;
        send(hyp, false);
      }
      heard_speech = heard_speech || in_speech;
      if (heard_speech && !in_speech) break;  // speech turned to silence: the utterance is over
    }
    ps_end_utt(decoder.get());
    if (!cancelled()) send(hypothesis(decoder.get()), true);
    pool_->give_back(std::move(decoder));
  }

  std::shared_ptr<DecoderPool> pool_;
  std::uint32_t rate_;
  Handlers handlers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::vector<float>> queue_;
  bool ended_ = false;
  bool cancelled_ = false;
  std::thread thread_;
};

class SphinxRecognizer : public Recognizer {
 public:
  int authorization_status() override { return kAuthorized; }
  void request_authorization(std::function<void(int)> done) override {
    if (done) done(kAuthorized);
  }
  // Supported while the model's files are there and it has not failed to open; nothing is loaded to answer.
  bool on_device_supported() override {
    if (!model_files_present()) {
      std::call_once(missing_told_, [] {
        vx::log("speech", "the on-device recogniser's model is not installed (looked in {})", kModelDir.string());
      });
      return false;
    }
    return !pool_->failed();
  }
  std::unique_ptr<Request> open_request(std::uint32_t rate, std::vector<std::string>, Handlers handlers) override {
    if (!on_device_supported()) return nullptr;
    return std::make_unique<SphinxRequest>(pool_, rate, std::move(handlers));
  }
  void release() override { pool_->release(); }

 private:
  std::shared_ptr<DecoderPool> pool_ = std::make_shared<DecoderPool>();
  std::once_flag missing_told_;
};

platform_installed::Installed<Recognizer>& installed() {
  static platform_installed::Installed<Recognizer> service(make_pocketsphinx_recognizer);
  return service;
}

}  // namespace

std::shared_ptr<Recognizer> make_pocketsphinx_recognizer() { return std::make_shared<SphinxRecognizer>(); }
std::shared_ptr<Recognizer> recognizer() { return installed().get(); }
void set_recognizer(std::shared_ptr<Recognizer> replacement) { installed().set(std::move(replacement)); }

}  // namespace speech_recognizer
