/*
 * Runs one dictation through the recogniser: samples go in through a shared feed target, and
 * results come back through a queue that belongs to a single request. Opening a request points the
 * feed at it, and releasing one clears the feed first, so the capture side never holds a pointer
 * to a destroyed request. The recogniser's callbacks share ownership of the queue and the error
 * slot and don't refer to the run itself. At the stop, the tail function ends the audio, gathers
 * results until a final one or the deadline, and types the words past those already typed.
 */
#include "dictation/apple_speech.hpp"

#include <algorithm>
#include <cmath>

#include "common/log.hpp"
#include "common/utf8.hpp"
#include "dictation/typing.hpp"
#include "dictation/word_helpers.hpp"

namespace apple_speech {
namespace {

using std::chrono::milliseconds;

constexpr auto kFinishWait = std::chrono::seconds(4);
constexpr auto kFinishSlice = milliseconds(50);

// Thousandths, rounded down: a peak of 0.25 gives 250. The negated test also sends NaN to 0, and
// the upper bound catches values whose conversion to 64 bits would be undefined.
std::uint64_t milli_of(float peak) {
  double value = double(peak) * 1000.0;
  if (!(value > 0)) return 0;
  if (value >= 18446744073709551615.0) return UINT64_MAX;
  return std::uint64_t(value);
}

bool blank(const std::string& text) { return utf8::trim_white_space(text).empty(); }

}  // namespace

int authorization_status() { return speech_recognizer::recognizer()->authorization_status(); }

bool on_device_supported() { return speech_recognizer::recognizer()->on_device_supported(); }

void request_authorization() {
  speech_recognizer::recognizer()->request_authorization(
      [](int status) { vx::log("apple-speech", "authorization result: {}", status); });
}

void release_model() { speech_recognizer::recognizer()->release(); }

void AppleFeedHandle::feed(const std::vector<float>& samples) const {
  if (samples.empty()) return;
  {
    // The lock stays held across append, so a retarget to null returns only once a running append
    // is done; release_request relies on that before it destroys the request.
    std::lock_guard lock(target->mutex);
    if (!target->request) return;
    target->request->append(samples.data(), samples.size());
  }
  fed_samples->fetch_add(samples.size());
  float peak = 0.0f;
  for (float s : samples)
    if (!std::isnan(s)) peak = std::max(peak, std::fabs(s));
  const std::uint64_t milli = milli_of(peak);
  std::uint64_t seen = peak_milli->load();
  // Raises the shared maximum without a lock. A failed exchange reloads `seen`: with 300 to store
  // over 250, if another thread has meanwhile stored 400, the loop ends and 400 stays.
  while (milli > seen && !peak_milli->compare_exchange_weak(seen, milli)) {
  }
}

void AppleFeedHandle::retarget(speech_recognizer::Request* request) const {
  std::lock_guard lock(target->mutex);
  target->request = request;
}

void ResultChannel::send(speech_recognizer::Result result) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(result));
  }
  arrived_.notify_all();
}

std::vector<speech_recognizer::Result> ResultChannel::take_all() {
  std::lock_guard lock(mutex_);
  std::vector<speech_recognizer::Result> all(std::make_move_iterator(queue_.begin()),
                                             std::make_move_iterator(queue_.end()));
  queue_.clear();
  return all;
}

void ResultChannel::wait_for_message(milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The predicate makes this return at once when a message is already queued, and keeps a spurious
  // wake-up from ending the wait early.
  arrived_.wait_for(lock, limit, [&] { return !queue_.empty(); });
}

AppleSpeech::AppleSpeech(std::shared_ptr<speech_recognizer::Recognizer> recognizer, std::uint32_t rate)
    : recognizer_(std::move(recognizer)), rate_(rate) {}

std::unique_ptr<AppleSpeech> AppleSpeech::start(std::uint32_t rate, const std::vector<std::string>& vocabulary,
                                                const AppleFeedHandle& feed) {
  auto recognizer = speech_recognizer::recognizer();
  const bool supported = recognizer->on_device_supported();
  const int status = recognizer->authorization_status();
  if (!supported || status != kAuthorized) {
    vx::log("apple-speech",
            "NOT starting: on_device_supported={} authorization_status={} (need 3 = authorized). Using Whisper "
            "instead.",
            supported, status);
    return nullptr;
  }
  std::unique_ptr<AppleSpeech> run(new AppleSpeech(std::move(recognizer), rate));
  run->contextual_strings = vocabulary;
  run->run_started = std::chrono::steady_clock::now();
  // Must be set before open_request, which retargets through this copy; the copy shares its target
  // with the caller's handle, so the caller's buffers reach the request too.
  run->feed = feed;
  if (!run->open_request()) return nullptr;
  return run;
}

// An earlier request must be released before this call, as restart does: assigning request_
// destroys the old one while the feed would still point at it. When opening fails, request_,
// results and the feed stay as they were.
bool AppleSpeech::open_request() {
  std::vector<std::string> strings(
      contextual_strings.begin(),
      contextual_strings.begin() + std::ptrdiff_t(std::min(contextual_strings.size(), kMostContextualStrings)));
  auto channel = std::make_shared<ResultChannel>();
  speech_recognizer::Handlers handlers;
  handlers.on_result = [channel](const speech_recognizer::Result& result) { channel->send(result); };
  // Holds the shared mutex and slot rather than the run, so an error reported late still has
  // somewhere to go. A newer error overwrites one not yet taken.
  handlers.on_error = [mutex = last_error_mutex, error = last_error](const std::string& description) {
    std::lock_guard lock(*mutex);
    *error = description;
  };
  auto request = recognizer_->open_request(rate_, std::move(strings), std::move(handlers));
  if (!request) return false;
  request_ = std::move(request);
  results = std::move(channel);
  feed.retarget(request_.get());
  return true;
}

void AppleSpeech::release_request() {
  feed.retarget(nullptr);
  if (!request_) return;
  request_->cancel();
  request_.reset();
}

bool AppleSpeech::restart() {
  feed.retarget(nullptr);
  if (request_) request_->end_audio();
  release_request();
  return open_request();
}

AppleSpeech::~AppleSpeech() { release_request(); }

std::vector<speech_recognizer::Result> AppleSpeech::take_results() {
  return results ? results->take_all() : std::vector<speech_recognizer::Result>{};
}

std::optional<std::string> AppleSpeech::take_last_error() {
  std::lock_guard lock(*last_error_mutex);
  return std::exchange(*last_error, std::nullopt);
}

void AppleSpeech::end_audio() {
  feed.retarget(nullptr);
  if (request_) request_->end_audio();
}

void AppleSpeech::wait_for_message(milliseconds limit) {
  if (results) {
    results->wait_for_message(limit);
  } else {
    // Without a channel the full limit is slept, so a caller that polls in a loop doesn't spin.
    std::this_thread::sleep_for(limit);
  }
}

// `typed_words` is an index into the words of the best result: with 6 typed and 8 in the result,
// the last 2 are typed. Words already typed are not revised, even where the result now differs.
std::string finish_apple_tail(window_shell::WindowShell& shell, AppleSpeech& speech, const std::string& latest_text,
                              std::size_t typed_words, std::string& typed_text,
                              const std::function<bool(const std::string&)>& type_tail) {
  speech.end_audio();
  std::string best = latest_text;
  std::size_t best_words = word_helpers::split_words(best).size();
  const auto deadline = std::chrono::steady_clock::now() + kFinishWait;
  for (;;) {
    // Checked before each wait, so the total can run past the deadline by about one slice.
    if (std::chrono::steady_clock::now() >= deadline) {
      vx::log("apple-speech", "finish() timed out before isFinal; using best-seen result");
      break;
    }
    speech.wait_for_message(kFinishSlice);
    bool final_seen = false;
    for (const auto& result : speech.take_results()) {
      final_seen = final_seen || result.is_final;
      // A blank final result still ends the wait, but doesn't wipe out the text held so far.
      if (blank(result.text)) continue;
      const std::size_t words = word_helpers::split_words(result.text).size();
      // On an equal count the later wording wins. With 7 words held, a result of 5 is ignored even
      // when it is final, so words already heard aren't lost.
      if (words >= best_words) {
        best = result.text;
        best_words = words;
      } else {
        vx::log("apple-speech", "ignored a shorter non-final result during finish() ({} words vs {} already held)",
                words, best_words);
      }
    }
    if (final_seen) break;
  }

  const auto words = word_helpers::split_words(best);
  if (typed_words < words.size()) {
    std::string tail = word_helpers::join_words(
        std::vector<std::string_view>(words.begin() + std::ptrdiff_t(typed_words), words.end()));
    if (typed_text.empty()) {
      word_helpers::capitalize_first(tail);
    } else {
      tail.insert(tail.begin(), ' ');
    }
    // Only this branch extends typed_text here; a given type_tail does so itself, and adding the
    // tail again would double it.
    if (!type_tail) {
      typing::post_typing_job(shell, tail);
      typed_text += tail;
    } else if (!type_tail(tail)) {
      vx::log("apple-speech", "the {} held-back tail word(s) were not typed live", words.size() - typed_words);
      shell.emit("transcript", typed_text);
      return typed_text;
    }
    vx::log("apple-speech", "typed {} held-back tail word(s)", words.size() - typed_words);
  } else {
    vx::log("apple-speech", "final had {} words vs {} already typed -- nothing to append, keeping on-screen text",
            words.size(), typed_words);
  }
  shell.emit("transcript", typed_text);
  return typed_text;
}

}  // namespace apple_speech
