#pragma once
// The on-device speech recogniser. One request at a time per dictation: audio is appended at the capture rate
// (appending only queues the buffer), and results, each a text with a final flag, arrive on another thread
// through the request's handler, with error descriptions through its error handler. A request ends with its
// final result: when speech turns to silence the recogniser sends the final text of that utterance and decodes
// nothing more, and `end_audio` makes it finish what is queued and send the final text. Nothing arrives after
// `cancel` or once the request is dropped.
//
// Two implementations: PocketSphinx with its US English model, decoding on a thread of each request (the
// application), and a recogniser in memory whose requests a test drives. PocketSphinx's model (about 90 MB) is
// loaded by the first request that needs it, on that request's thread while its audio queues, not before.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace speech_recognizer {

// The person's authorisation of speech recognition, in the platform's numbering.
inline constexpr int kNotDetermined = 0, kDenied = 1, kRestricted = 2, kAuthorized = 3;

struct Result {
  std::string text;
  bool is_final = false;
};

struct Handlers {
  std::function<void(const Result&)> on_result;
  std::function<void(const std::string& description)> on_error;
};

class Request {
 public:
  virtual ~Request() = default;  // cancels
  // Queues mono samples at the request's rate.
  virtual void append(const float* samples, std::size_t count) = 0;
  // No more audio: what is queued is decoded and the final result sent.
  virtual void end_audio() = 0;
  // Stops at once; nothing more is sent.
  virtual void cancel() = 0;
};

class Recognizer {
 public:
  virtual ~Recognizer() = default;
  virtual int authorization_status() = 0;
  // Asks the person when the platform needs that; `done` gets the new status (on any thread).
  virtual void request_authorization(std::function<void(int)> done) = 0;
  // Whether recognition can run on this device now.
  virtual bool on_device_supported() = 0;
  // A new request for audio at `sample_rate`; the contextual strings are the person's words to favour. None
  // when it cannot be opened (the error handler is not called for that).
  virtual std::unique_ptr<Request> open_request(std::uint32_t sample_rate, std::vector<std::string> contextual_strings,
                                                Handlers handlers) = 0;
  // Lets the model go while no request uses it (one in use goes when its request ends); the next request loads
  // it again.
  virtual void release() {}
};

// The recogniser in use: PocketSphinx unless a test installed another.
std::shared_ptr<Recognizer> recognizer();
void set_recognizer(std::shared_ptr<Recognizer> replacement);
std::shared_ptr<Recognizer> make_pocketsphinx_recognizer();

// A recogniser in memory. Each opened request is kept (its appended sample count, contextual strings, whether
// audio ended or it was cancelled); a test sends results and errors through the newest one.
class MemoryRecognizer : public Recognizer {
 public:
  struct Opened {
    std::uint32_t sample_rate = 0;
    std::vector<std::string> contextual_strings;
    std::size_t appended = 0;
    bool audio_ended = false;
    bool cancelled = false;
    Handlers handlers;
  };

  int authorization_status() override;
  void request_authorization(std::function<void(int)> done) override;
  bool on_device_supported() override;
  std::unique_ptr<Request> open_request(std::uint32_t sample_rate, std::vector<std::string> contextual_strings,
                                        Handlers handlers) override;

  // What a test arranges.
  void set_status(int status);
  void set_supported(bool supported);
  void refuse_requests(bool refuse);
  // A final result once audio ends: `end_audio` sends it at once.
  void answer_end_audio_with(std::optional<Result> result);

  // Results and errors from the newest request (dropped when it was cancelled); false when there is none.
  bool send(Result result);
  bool send_error(const std::string& description);

  std::size_t requests_opened() const;
  Opened request(std::size_t index) const;  // a copy
  int authorization_requests() const;

 private:
  friend class MemoryRequest;
  // The handlers of the newest request, none when there is none or it was cancelled (the handlers are called
  // outside the lock).
  std::optional<Handlers> newest_handlers() const;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Opened>> opened_;
  int status_ = kAuthorized;
  bool supported_ = true;
  bool refuse_ = false;
  int authorization_requests_ = 0;
  std::optional<Result> end_audio_result_;
};

}  // namespace speech_recognizer
