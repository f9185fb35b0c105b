/*
 * Records what each request receives and replays results that a test supplies. A request and its
 * recogniser share one record, which stays readable through the recogniser after the request is
 * gone. One mutex in the recogniser guards the records and settings; handlers are copied under it
 * and called after it is released, so a handler may call back in without a deadlock.
 */
#include "platform/speech_recognizer.hpp"

namespace speech_recognizer {

// Uses its recogniser's mutex through a plain reference, so the recogniser must outlive it.
class MemoryRequest : public Request {
 public:
  MemoryRequest(MemoryRecognizer& owner, std::shared_ptr<MemoryRecognizer::Opened> opened)
      : owner_(owner), opened_(std::move(opened)) {}
  // Dropping a request marks its record cancelled; while it is the newest, send and send_error
  // then return false.
  ~MemoryRequest() override { cancel(); }
  void append(const float*, std::size_t count) override {
    std::lock_guard lock(owner_.mutex_);
    opened_->appended += count;
  }
  void end_audio() override {
    std::optional<Result> answer;
    Handlers handlers;
    {
      std::lock_guard lock(owner_.mutex_);
      // Only the first end_audio of a live request can answer. The prepared result is read at this
      // point, so a test may set it after opening the request.
      if (opened_->cancelled || opened_->audio_ended) return;
      opened_->audio_ended = true;
      answer = owner_.end_audio_result_;
      handlers = opened_->handlers;
    }
    if (answer && handlers.on_result) handlers.on_result(*answer);
  }
  void cancel() override {
    std::lock_guard lock(owner_.mutex_);
    opened_->cancelled = true;
  }

 private:
  MemoryRecognizer& owner_;
  std::shared_ptr<MemoryRecognizer::Opened> opened_;
};

int MemoryRecognizer::authorization_status() {
  std::lock_guard lock(mutex_);
  return status_;
}

void MemoryRecognizer::request_authorization(std::function<void(int)> done) {
  int status;
  {
    std::lock_guard lock(mutex_);
    ++authorization_requests_;
    status = status_;
  }
  if (done) done(status);
}

bool MemoryRecognizer::on_device_supported() {
  std::lock_guard lock(mutex_);
  return supported_;
}

std::unique_ptr<Request> MemoryRecognizer::open_request(std::uint32_t sample_rate,
                                                        std::vector<std::string> contextual_strings,
                                                        Handlers handlers) {
  std::lock_guard lock(mutex_);
  // A refused request leaves no record and is not counted by requests_opened.
  if (refuse_) return nullptr;
  auto opened = std::make_shared<Opened>();
  opened->sample_rate = sample_rate;
  opened->contextual_strings = std::move(contextual_strings);
  opened->handlers = std::move(handlers);
  opened_.push_back(opened);
  return std::make_unique<MemoryRequest>(*this, opened);
}

void MemoryRecognizer::set_status(int status) {
  std::lock_guard lock(mutex_);
  status_ = status;
}

void MemoryRecognizer::set_supported(bool supported) {
  std::lock_guard lock(mutex_);
  supported_ = supported;
}

void MemoryRecognizer::refuse_requests(bool refuse) {
  std::lock_guard lock(mutex_);
  refuse_ = refuse;
}

void MemoryRecognizer::answer_end_audio_with(std::optional<Result> result) {
  std::lock_guard lock(mutex_);
  end_audio_result_ = std::move(result);
}

std::optional<Handlers> MemoryRecognizer::newest_handlers() const {
  std::lock_guard lock(mutex_);
  // Only the last record counts: when it is cancelled, an older request still open gets nothing.
  // Ended audio does not stop delivery.
  if (opened_.empty() || opened_.back()->cancelled) return std::nullopt;
  return opened_.back()->handlers;
}

bool MemoryRecognizer::send(Result result) {
  auto handlers = newest_handlers();
  if (handlers && handlers->on_result) handlers->on_result(result);
  // True means a live request was found, even when it has no result handler.
  return handlers.has_value();
}

bool MemoryRecognizer::send_error(const std::string& description) {
  auto handlers = newest_handlers();
  if (handlers && handlers->on_error) handlers->on_error(description);
  return handlers.has_value();
}

std::size_t MemoryRecognizer::requests_opened() const {
  std::lock_guard lock(mutex_);
  return opened_.size();
}

MemoryRecognizer::Opened MemoryRecognizer::request(std::size_t index) const {
  std::lock_guard lock(mutex_);
  // An index past the end throws std::out_of_range.
  return *opened_.at(index);
}

int MemoryRecognizer::authorization_requests() const {
  std::lock_guard lock(mutex_);
  return authorization_requests_;
}

}  // namespace speech_recognizer
