#pragma once
// The on-device recogniser for one dictation (the recogniser seam of platform/speech_recognizer.hpp). The
// capture callback feeds every buffer through an `AppleFeedHandle`, which passes it to the open request, if
// any; results (text, final) arrive on the recogniser's thread and wait in the run's result channel until the
// live loop takes them. A final result ends a request (at a pause); the live loop then opens the next one. At
// the stop `finish_apple_tail` ends the audio, waits briefly for the last final result and types the words that
// live typing still held back.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/speech_recognizer.hpp"
#include "platform/window_shell.hpp"

namespace apple_speech {

inline constexpr int kNotDetermined = speech_recognizer::kNotDetermined, kDenied = speech_recognizer::kDenied,
                     kRestricted = speech_recognizer::kRestricted, kAuthorized = speech_recognizer::kAuthorized;
inline constexpr std::size_t kMostContextualStrings = 100;

int authorization_status();
// Whether the on-device recogniser can run here.
bool on_device_supported();
// Asks for the person's permission where the platform needs it; the answer is logged.
void request_authorization();
// The recogniser's model is loaded by the first dictation that needs it; this lets it go again.
void release_model();

// Where capture buffers go: the open request, or nowhere. The request is owned by the `AppleSpeech` run and is
// cleared here, under the lock, before it is released.
struct FeedTarget {
  std::mutex mutex;
  speech_recognizer::Request* request = nullptr;
};

// Copied freely: every member is shared.
struct AppleFeedHandle {
  std::shared_ptr<FeedTarget> target = std::make_shared<FeedTarget>();
  std::shared_ptr<std::atomic<std::uint64_t>> fed_samples = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<std::atomic<std::uint64_t>> peak_milli = std::make_shared<std::atomic<std::uint64_t>>(0);

  static AppleFeedHandle inactive() { return {}; }
  // On the capture thread: the buffer to the open request, counted with its peak; nothing without one.
  void feed(const std::vector<float>& samples) const;
  void retarget(speech_recognizer::Request* request) const;
};

// The messages of one request, in order. A newer request gets a new channel, so whatever an older one still
// sends is never read.
class ResultChannel {
 public:
  void send(speech_recognizer::Result result);
  std::vector<speech_recognizer::Result> take_all();
  // Waits at most `limit` for a message to be waiting.
  void wait_for_message(std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<speech_recognizer::Result> queue_;
};

class AppleSpeech {
 public:
  // Starts a run over audio at the capture rate when the recogniser is supported and authorised; none (logged)
  // otherwise.
  static std::unique_ptr<AppleSpeech> start(std::uint32_t rate, const std::vector<std::string>& vocabulary,
                                            const AppleFeedHandle& feed);
  ~AppleSpeech();  // the feed cleared, the request cancelled and released
  AppleSpeech(const AppleSpeech&) = delete;
  AppleSpeech& operator=(const AppleSpeech&) = delete;

  // A new request with its own result channel; from the next buffer on the feed goes to it.
  bool open_request();
  // Ends the current request at a pause: no more audio to it, its audio ended, cancelled and released; then a
  // new one is opened (its outcome returned).
  bool restart();
  // Every message of the current request waiting now.
  std::vector<speech_recognizer::Result> take_results();
  // The recogniser's last error, leaving none behind.
  std::optional<std::string> take_last_error();
  // Whether a request is open.
  bool has_request() const { return request_ != nullptr; }
  // Clears the feed and ends the audio of the open request (the finish of a dictation).
  void end_audio();
  void wait_for_message(std::chrono::milliseconds limit);

  std::shared_ptr<ResultChannel> results;
  std::vector<std::string> contextual_strings;
  std::chrono::steady_clock::time_point run_started;  // then the time of the last result (the live loop's)
  std::shared_ptr<std::mutex> last_error_mutex = std::make_shared<std::mutex>();
  std::shared_ptr<std::optional<std::string>> last_error = std::make_shared<std::optional<std::string>>();
  AppleFeedHandle feed;

 private:
  AppleSpeech(std::shared_ptr<speech_recognizer::Recognizer> recognizer, std::uint32_t rate);
  void release_request();

  std::shared_ptr<speech_recognizer::Recognizer> recognizer_;
  std::uint32_t rate_;
  std::unique_ptr<speech_recognizer::Request> request_;
};

// At the stop: the held-back words of the last result typed after the live text; answers the typed text and
// emits it as "transcript". `type_tail`, when given, types the tail and adds it to the typed text itself (false
// when it did not type it); else the tail is posted as it is.
std::string finish_apple_tail(window_shell::WindowShell& shell, AppleSpeech& speech, const std::string& latest_text,
                              std::size_t typed_words, std::string& typed_text,
                              const std::function<bool(const std::string&)>& type_tail = {});

}  // namespace apple_speech
