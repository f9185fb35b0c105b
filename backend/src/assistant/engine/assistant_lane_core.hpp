/*
 * Checks an assistant request, runs it to an answer and reports how it ended, while it reacts to
 * dictation holds, stops and trouble in the local engine. A request enters through start, which
 * replies without waiting for the answer and works on a background thread, or through
 * complete_json_usage and complete_text, which block their caller and throw on failure. Either way
 * it passes check, install and run_text, with run_json around run_text for structured answers, and
 * leaves through retire. Stops travel through the request's Ctl to the cancel token of its running
 * segment. Engine failures seen in run_text lead to restart_message, whose restarts draw on one
 * budget shared by all requests.
 */
#pragma once
// The assistant lane itself, generic over its host: the application's lane runs over `ShellHost` (the window
// shell, the settings, the engine process), tests run it over hosts of their own with short waits.
//
// One request owns the lane at a time (`current`); a new one replaces it, and the replaced request's thread ends
// on its own with "A new request replaced this one.". A request runs as segments (engine calls): a hold pauses a
// local segment, and the request resumes after a quiet time with the text written so far as a prefill.
//
// Lock order: `current_mutex_` before a request's `Ctl::mutex` before a cancel token's own lock. `engine_lock_`
// serialises preparing, restarting and stopping the local engine. No lock is held across an event or an engine
// call; the holds are woken only after `current_mutex_` is released.
//
// The host H answers:
//   std::variant<CloudTarget, Missing> cloud_target(const std::string& provider);
//   bool engine_ready();                              // runs the chosen model and answers its health check
//   std::optional<std::string> prepare_engine(const std::function<void(const std::string&)>& progress);
//   std::optional<std::string> restart_engine(bool forced);
//   HostSnapshot snapshot();
//   void emit(const std::string& event, const vx::json& payload);  // the chat service first, then the windows
//   bool engine_running();
//   std::optional<assistant_engine::Endpoint> endpoint();
//   void note_engine_use();                           // the engine's last use is now
//   void stop_engine();
//   sys_load::LoadSample sample(std::chrono::milliseconds gap);
//   void diagnostic(const std::string& line);          // "[assistant] " is added
#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "assistant/engine/assistant_engine.hpp"
#include "assistant/engine/assistant_lane.hpp"
#include "assistant/engine/sys_load.hpp"
#include "common/failure.hpp"
#include "common/threads.hpp"

namespace assistant_lane {

using namespace std::chrono_literals;

inline constexpr const char* kCouldNotAnswer = "The assistant could not answer. Please try again.";
inline constexpr const char* kReplaced = "A new request replaced this one.";
inline constexpr const char* kSwitchedOff = "The Assistant was switched off.";
inline constexpr const char* kEngineChanged = "The Assistant's engine was changed.";
// Ends a request with DoneReason::Paused in two cases: the pause outlasted hold_wait_max, or the
// engine or its first segment failed resume_tries times in a row after a pause.
inline constexpr const char* kPausedTooLong = "I paused while you dictated. Ask me again.";
inline constexpr const char* kStalled = "The assistant stopped responding. Please try again.";
inline constexpr const char* kCutOff = "The reply was cut off. Please try again.";
inline constexpr const char* kCloudUnreachable =
    "The cloud engine could not be reached. Check the internet connection and try again.";
inline constexpr const char* kRestarting = "The assistant stopped, so I am restarting it. Please ask again in a moment.";
inline constexpr const char* kKeepsStopping = "The assistant keeps stopping. Wait a few minutes, then try again.";
inline constexpr const char* kUnreadable = "The assistant's answer could not be read. Please try again.";
inline constexpr const char* kHistoryStaysHere =
    "Your History and notes stay on this computer, so they cannot go to a cloud engine. Switch the Assistant to "
    "this computer to use them.";
inline constexpr const char* kChatPath = "/v1/chat/completions";

// Every request's answer is capped at half of the local engine's smallest window (4,096 tokens), so that the
// prompt keeps the other half. A JSON answer asked for again gets twice its first allowance, up to
// kRetryTokens, and never less than it had: a caller that asked for more than that keeps what it asked for.
inline constexpr std::uint32_t kMostTokens = 2048;
inline constexpr std::uint32_t kRetryTokens = 1024;

// The waits and tries that a host may shorten. hold_wait_max limits a paused request as well as a
// preparation that waits for a dictation to end. restart_factor multiplies the pause before an
// automatic restart: 0 removes the pause, and a negative value is read as 0.
struct LaneConfig {
  std::chrono::milliseconds resume_quiet{1'500};
  std::chrono::milliseconds hold_wait_max{600'000};
  std::chrono::milliseconds load_window{300};
  assistant_engine::DriveLimits limits{};
  std::uint32_t resume_tries = 2;
  float restart_factor = 1.0f;
};

// The control record of one request.
struct Ctl {
  // Guards token only; kind and phase are atomics, so stopped() and active() read them without
  // this lock.
  std::mutex mutex;
  std::optional<CancelToken> token;  // the segment being generated
  std::atomic<std::uint8_t> kind{0};
  std::atomic<std::uint8_t> phase{0};  // 0 running, 1 paused, 2 loading

  // Zero means "not stopped", so a reason handed to stop must have a non-zero value, or the
  // request would run on.
  bool stopped() const { return kind.load() != 0; }
  CancelKind stop_kind() const { return CancelKind(kind.load()); }
  // The first stop wins, and is told so; the running segment's token is cancelled with the same reason.
  bool stop(CancelKind reason) {
    std::uint8_t expected = 0;
    // kind is set before token is looked at, while run_text publishes token first and reads kind
    // afterwards. Whichever side comes second sees the other, so a stop that falls between two
    // segments is not lost.
    const bool first = kind.compare_exchange_strong(expected, std::uint8_t(reason));
    std::lock_guard lock(mutex);
    if (token) token->cancel(reason);
    return first;
  }
};

// What one run works from, unchanged until it ends: run_json puts its retry messages into a copy.
// No target means the local engine. emit_tokens is set by start alone, as the blocking calls
// return their text.
struct Request {
  std::string chat_id;
  std::vector<ChatMessage> messages;
  ChatParams params;
  std::optional<CloudTarget> target;
  bool emit_tokens = false;
};

// The outcome of a run. text holds what was written before the end, also after a failure or a
// stop; json is filled only when run_json accepted an answer; message stays empty after success
// and after a stop by the person.
struct Finish {
  std::string text;
  std::optional<std::string> message;
  std::optional<vx::json> json;
  Usage usage;
  DoneReason reason = DoneReason::Error;
};

// The token budget of a request: "maxTokens" (700 when absent) capped, 0 read as 1.
inline std::uint32_t token_limit(const ChatParams& params, std::uint32_t cap) {
  // A request for 5,000 tokens with a cap of 2,048 gets 2,048. The cap itself must be at least 1,
  // because std::clamp needs its lower bound not to exceed the upper one.
  return std::clamp<std::uint32_t>(params.max_tokens.value_or(700), 1, cap);
}

// A stop by the person has no sentence, so the done event then carries a null message. OfflineLock
// also falls to the default here; stopped_as in run_text handles it before it asks.
inline std::optional<std::string> stop_sentence(CancelKind kind) {
  switch (kind) {
    case CancelKind::Replaced: return kReplaced;
    case CancelKind::SwitchedOff: return kSwitchedOff;
    case CancelKind::EngineChanged: return kEngineChanged;
    default: return std::nullopt;
  }
}

// The sentence of a cloud request that Offline Lock cut: the lock's own, as a refused start gives it.
inline std::string cut_by_lock_sentence(const std::optional<CloudTarget>& target) {
  return offline_locked(target ? target->provider : std::string()).message;
}

// Uses the steady clock, so a change of the system time cannot bend a measured duration.
inline std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::uint64_t(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

// The disclosure of an accepted cloud request: what leaves the computer.
inline std::string disclosure_for(const std::string& provider, const std::vector<ChatMessage>& messages,
                                  const ChatParams& params) {
  std::string p = provider_name(provider);
  // A permission alone does not change the sentence: a message from that source must also be
  // present. With allow_history set but no "history" message, the text falls through to the file
  // check and then to the general sentence.
  auto has_source = [&](const char* source) {
    return std::any_of(messages.begin(), messages.end(), [&](const ChatMessage& m) { return m.source == source; });
  };
  if (params.allow_history && has_source("history"))
    return "Your message and the dictations you chose to send go to " + p + ".";
  if (params.allow_files && has_source("file"))
    return "Your message, the names of your categories and goals, and the files you added go to " + p + ".";
  return "Your message and the names of your categories and goals go to " + p + ".";
}

// A Lane must be owned by a std::shared_ptr: start, prepare and restart_message call
// shared_from_this so that their background threads keep the lane alive. On a lane owned in
// another way that call throws std::bad_weak_ptr.
template <class H>
class Lane : public std::enable_shared_from_this<Lane<H>> {
 public:
  Lane(H host, std::shared_ptr<Holds> holds, LaneConfig config)
      : host_(std::move(host)), config_(config), holds_(std::move(holds)) {}

  H& host() { return host_; }
  Holds& holds() { return *holds_; }
  const LaneConfig& config() const { return config_; }
  std::atomic<std::uint32_t>& stalls() { return stalls_; }

  // The request checks: the cloud target (absent for the local engine), or the refusal.
  using Checked = std::variant<std::optional<CloudTarget>, StartReply>;

  // Runs before install, so a refused request leaves the current one untouched. The order decides
  // which refusal is shown: the shape of the conversation, then what the computer or the settings
  // lack, then what may go to a cloud engine, and the cloud target last.
  Checked check(const std::string& chat_id, const std::vector<ChatMessage>& messages, bool files, bool history) {
    HostSnapshot snapshot = host_.snapshot();
    std::string engine = snapshot.engine ? "cloud" : "local";
    auto refuse = [&](std::string code, std::string message, std::optional<std::string> next) {
      StartReply reply;
      reply.state = "refused";
      reply.engine = engine;
      reply.code = std::move(code);
      reply.message = std::move(message);
      reply.next_step = std::move(next);
      return Checked(std::move(reply));
    };
    // A conversation too long for the model keeps the code that sends the person to a new chat.
    if (auto problem = assistant_engine::validate(chat_id, messages))
      return refuse(failure_code(*problem).value_or("request"), *problem, std::nullopt);
    // The key is left out of this list because cloud_target is asked below, after the content
    // rules. Only the first missing item is reported, so the order inside missing_items is the
    // order of importance.
    auto missing = missing_items(snapshot, false);
    if (!missing.empty()) return refuse(missing[0].code, missing[0].message, missing[0].next_step);
    // An accepted request holds the optional in the variant, and an empty optional means the local
    // engine. The rules on history and files below therefore bind cloud requests only.
    if (!snapshot.engine) return Checked(std::optional<CloudTarget>());
    // The code is chosen by comparing the sentence itself with kHistoryStaysHere, so a refusal
    // worded in any other way is reported as filesNotAllowed.
    if (auto refusal = assistant_engine::cloud_refusal_for(messages, files, history))
      return refuse(*refusal == kHistoryStaysHere ? "historyStaysHere" : "filesNotAllowed", *refusal, std::nullopt);
    auto target = host_.cloud_target(*snapshot.engine);
    if (auto* item = std::get_if<Missing>(&target)) return refuse(item->code, item->message, item->next_step);
    return Checked(std::optional<CloudTarget>(std::get<CloudTarget>(std::move(target))));
  }

  // Collects everything that is missing, not just the first item. A local engine needs 16 GB of
  // memory, the model and the server; a cloud engine needs Offline Lock to be off and, when
  // check_key is set, a target the host can supply. While the lock is on, the host is not asked
  // for a target.
  std::vector<Missing> missing_items(const HostSnapshot& snapshot, bool check_key) {
    std::vector<Missing> items;
    if (!snapshot.enabled)
      items.push_back({"switchedOff", "The Assistant is switched off.", "Turn it on in Settings, Assistant and tasks."});
    if (!snapshot.engine) {
      if (snapshot.ram_gb < 16) items.push_back(too_little_memory(snapshot.ram_gb));
      if (!snapshot.model_present)
        items.push_back({"model", "The AI model is not on this computer yet.", "Download it on the AI Models page."});
      if (!snapshot.server_present)
        items.push_back({"engine", "The AI engine is missing from this copy of Voxmere.", "Reinstall Voxmere."});
    } else if (snapshot.offline_lock) {
      items.push_back(offline_locked(*snapshot.engine));
    } else if (check_key) {
      auto target = host_.cloud_target(*snapshot.engine);
      if (auto* item = std::get_if<Missing>(&target)) items.push_back(*item);
    }
    return items;
  }

  // Replies "refused", "busy", "waiting" or "started"; only the last two set accepted, and for
  // them the outcome follows in the assistant-done event that run sends.
  StartReply start(const std::string& chat_id, std::vector<ChatMessage> messages, ChatParams params) {
    Checked checked = check(chat_id, messages, params.allow_files, params.allow_history);
    if (auto* refusal = std::get_if<StartReply>(&checked)) {
      diagnostic("request refused before it ran: " + refusal->code.value_or("?"));
      return *refusal;
    }
    std::optional<CloudTarget> target = std::get<std::optional<CloudTarget>>(std::move(checked));
    std::string engine = target ? "cloud" : "local";
    bool busy_lane;
    {
      // The lock covers just this look, because the load check below samples the computer for
      // load_window, 300 ms by default. Another request may enter meanwhile; install settles that
      // by replacing it.
      std::lock_guard lock(current_mutex_);
      busy_lane = current_.has_value();
    }
    // Read once, so that the choice to skip the load check and the "waiting" state in the reply
    // rest on the same count.
    std::size_t holds_now = holds_->count();
    StartReply reply;
    reply.engine = engine;
    // The load is measured only for a local request that would start at once in an empty lane and
    // was not told to start anyway. Warn lets it go on with a warning in the reply; Strong returns
    // before install, so nothing was started that would need undoing.
    if (!target && holds_now == 0 && !busy_lane && !params.start_anyway) {
      sys_load::Verdict verdict = load_verdict();
      if (verdict.level == assistant_engine::BusyLevel::Warn) reply.warning = verdict.sentence;
      if (verdict.level == assistant_engine::BusyLevel::Strong) {
        StartReply busy;
        busy.state = "busy";
        busy.engine = "local";
        busy.code = "busy";
        busy.message = verdict.sentence;
        busy.retry_in_secs = 15;
        return busy;
      }
    }
    // The disclosure, the character count and the diagnostic read messages and params, so they
    // must come before the moves into Request below.
    if (target) reply.disclosure = disclosure_for(target->provider, messages, params);
    std::size_t characters = 0;
    for (const auto& m : messages) characters += count_characters(m.content);
    diagnostic("request started: " + std::to_string(messages.size()) + " messages, " + std::to_string(characters) +
               " characters, " + engine + ", max " + std::to_string(token_limit(params, kMostTokens)) + " tokens" +
               (params.schema ? ", structured" : ""));
    const bool cloud = target.has_value();
    Request request{chat_id, std::move(messages), std::move(params), std::move(target), true};
    // From here the previous request is replaced, and it stays so even if the thread below cannot
    // be started.
    auto [id, ctl] = install(chat_id, cloud);
    auto self = this->shared_from_this();
    bool started = vx::spawn_background("assistant-request", [self, request = std::move(request), id = id, ctl = ctl] {
      self->run(request, id, ctl);
    });
    // No thread will call retire for this request, so it is done here; otherwise idle would keep
    // returning false until another request came and went.
    if (!started) {
      retire(id);
      StartReply refused;
      refused.state = "refused";
      refused.engine = engine;
      refused.code = "internal";
      refused.message = kCouldNotAnswer;
      return refused;
    }
    reply.accepted = true;
    // Only a local request can be "waiting": run_text ignores holds when there is a cloud target.
    reply.state = engine == "local" && holds_now != 0 ? "waiting" : "started";
    return reply;
  }

  // Makes a new request the current one and stops its predecessor under the same lock, so the two
  // are never current together. The id tells requests apart even when they share a chat id, and
  // the shared Ctl lets the replaced thread still read why it was stopped.
  std::pair<std::uint64_t, std::shared_ptr<Ctl>> install(const std::string& chat_id, bool cloud = false) {
    std::uint64_t id = next_id_.fetch_add(1) + 1;
    auto ctl = std::make_shared<Ctl>();
    {
      std::lock_guard lock(current_mutex_);
      if (current_) current_->ctl->stop(CancelKind::Replaced);
      current_ = Current{chat_id, ctl, id, cloud};
    }
    if (vx::stopping()) ctl->stop(CancelKind::User);  // the application is closing: it ends as a stop at once
    // A paused request may be asleep in holds_->wait; waking it lets it notice the stop without
    // sitting out its interval of up to 200 ms.
    holds_->wake_all();
    return {id, ctl};
  }

  // Clears the lane only for its owner. If request 1 was replaced by request 2, the late retire(1)
  // finds id 2 and does nothing, where an unchecked reset would drop the running request.
  void retire(std::uint64_t id) {
    std::lock_guard lock(current_mutex_);
    if (current_ && current_->id == id) current_.reset();
  }

  // Only asks the request to end: it stays current, and idle stays false, until its own thread or
  // caller reaches retire.
  void stop_active(CancelKind kind) {
    {
      std::lock_guard lock(current_mutex_);
      if (current_) current_->ctl->stop(kind);
    }
    holds_->wake_all();
  }

  // Offline Lock was turned on: a current request to a cloud engine ends at once with the lock's sentence and
  // sends no token after this returns; a local request goes on.
  void stop_cloud() {
    {
      std::lock_guard lock(current_mutex_);
      if (current_ && current_->cloud) current_->ctl->stop(CancelKind::OfflineLock);
    }
    holds_->wake_all();
  }

  // Whether this call stopped the current request with that chat id: of many stops at once, one is told so.
  bool chat_cancel(const std::string& chat_id) {
    bool stopped = false;
    {
      std::lock_guard lock(current_mutex_);
      if (current_ && current_->chat_id == chat_id) stopped = current_->ctl->stop(CancelKind::User);
    }
    holds_->wake_all();
    return stopped;
  }

  // Holds and lane are read one after the other, so the result describes a moment and may be
  // outdated on return. A caller that acts on the engine because of it should ask again under the
  // engine lock, as stop_engine_if does with its condition.
  bool idle() {
    if (holds_->count() != 0) return false;
    std::lock_guard lock(current_mutex_);
    return !current_.has_value();
  }

  // The current request's chat id and phase, for the status.
  std::optional<std::pair<std::string, std::uint8_t>> active() {
    std::lock_guard lock(current_mutex_);
    if (!current_) return std::nullopt;
    return std::pair{current_->chat_id, current_->ctl->phase.load()};
  }

  // The body of the request's thread. Replaced, stopped, failed or finished, the request ends here
  // with one assistant-done event, since an exception derived from std::exception is turned into
  // an ordinary Finish.
  void run(const Request& request, std::uint64_t id, const std::shared_ptr<Ctl>& ctl) {
    auto started = std::chrono::steady_clock::now();
    Finish finish;
    try {
      finish = request.params.schema ? run_json(request, id, *ctl)
                                     : run_text(request, id, *ctl, request.messages, token_limit(request.params, kMostTokens));
    } catch (const std::exception&) {
      diagnostic("the request stopped on an internal error");
      // An exception can leave run_text between its two set_pausable calls, so the token of the
      // dead segment is taken back here.
      holds_->set_pausable(std::nullopt);
      finish = Finish{{}, std::string(kCouldNotAnswer), std::nullopt, Usage{}, DoneReason::Error};
    }
    // Covers the whole run, including pauses and engine loading, and replaces whatever ms the
    // segments had.
    finish.usage.ms = elapsed_ms(started);
    diagnostic("request ended: " + done_name(finish.reason) + ", " + std::to_string(finish.usage.segments) +
               " segments, " + std::to_string(finish.usage.pauses) + " pauses, " +
               std::to_string(finish.usage.completion_tokens) + " tokens written, " +
               std::to_string(finish.usage.cached_tokens) + " reused, " + std::to_string(finish.usage.ms) + " ms");
    vx::json payload = {{"chatId", request.chat_id},
                        {"reason", done_json(finish.reason)},
                        {"usage", vx::json(finish.usage.to_json())},
                        {"message", finish.message ? vx::json(*finish.message) : vx::json(nullptr)},
                        {"json", finish.json ? *finish.json : vx::json(nullptr)}};
    // Sent before retire, so idle and active still count the request until its last event is out.
    send("assistant-done", payload);
    retire(id);
  }

  // One JSON answer on the caller's thread; throws vx::Failure with the sentence.
  std::pair<vx::json, Usage> complete_json_usage(const std::string& key, const vx::json& schema,
                                                 std::vector<ChatMessage> messages, ChatParams params) {
    // The schema in params is what makes run_text treat the answer as structured: no prefill, no
    // token events, and a full allowance for each segment.
    params.schema = schema;
    Checked checked = check(key, messages, params.allow_files, params.allow_history);
    if (auto* refusal = std::get_if<StartReply>(&checked)) throw vx::Failure(refusal->message.value_or(kCouldNotAnswer));
    // The final false turns off token events. Paused and resumed events are still sent, with key
    // as their chatId. Like start, this call replaces the current request, but it makes no load
    // check.
    Request request{key, std::move(messages), std::move(params), std::get<std::optional<CloudTarget>>(std::move(checked)),
                    false};
    auto [id, ctl] = install(key, request.target.has_value());
    auto started = std::chrono::steady_clock::now();
    Finish finish = run_guarded([&] { return run_json(request, id, *ctl); });
    retire(id);
    finish.usage.ms = elapsed_ms(started);
    diagnostic("structured answer: " + done_name(finish.reason) + " after " + std::to_string(finish.usage.segments) +
               " segments, " + std::to_string(finish.usage.ms) + " ms");
    if (finish.json) return {std::move(*finish.json), finish.usage};
    throw vx::Failure(finish.message.value_or(kUnreadable));
  }

  // One text answer on the caller's thread; throws vx::Failure with the sentence.
  std::pair<std::string, Usage> complete_text(const std::string& key, std::vector<ChatMessage> messages,
                                              ChatParams params) {
    // A schema left in params would make run_text discard partial text at a pause and start over,
    // so it is removed for a free answer.
    params.schema.reset();
    Checked checked = check(key, messages, params.allow_files, params.allow_history);
    if (auto* refusal = std::get_if<StartReply>(&checked)) throw vx::Failure(refusal->message.value_or(kCouldNotAnswer));
    std::uint32_t limit = token_limit(params, kMostTokens);
    Request request{key, std::move(messages), std::move(params), std::get<std::optional<CloudTarget>>(std::move(checked)),
                    false};
    auto [id, ctl] = install(key, request.target.has_value());
    auto started = std::chrono::steady_clock::now();
    Finish finish = run_guarded([&] { return run_text(request, id, *ctl, request.messages, limit); });
    finish.usage.ms = elapsed_ms(started);
    retire(id);
    diagnostic("free answer: " + done_name(finish.reason) + " after " + std::to_string(finish.usage.segments) +
               " segments, " + std::to_string(finish.usage.ms) + " ms");
    // An answer that reached its token limit counts as a success and is returned as far as it got.
    // Every other reason becomes an exception.
    if (finish.reason == DoneReason::Stop || finish.reason == DoneReason::Length)
      return {std::move(finish.text), finish.usage};
    throw vx::Failure(finish.message.value_or(kCouldNotAnswer));
  }

  // Returns nothing on success and the sentence on failure. The lock is kept for the whole
  // preparation, so a second caller waits, then finds engine_ready true and returns without
  // preparing again.
  std::optional<std::string> prepare_engine_now() {
    std::lock_guard lock(engine_lock_);
    if (host_.engine_ready()) return std::nullopt;
    auto started = std::chrono::steady_clock::now();
    auto error = host_.prepare_engine([this](const std::string& step) { loading(step); });
    if (!error) {
      diagnostic("engine ready after " + std::to_string(elapsed_ms(started)) + " ms");
      loading("ready");
      return std::nullopt;
    }
    diagnostic("engine not ready after " + std::to_string(elapsed_ms(started)) + " ms");
    send("assistant-loading", {{"step", "failed"}, {"percent", nullptr}, {"message", *error}});
    return error;
  }

  std::optional<std::string> restart_engine_locked() {
    std::lock_guard lock(engine_lock_);
    return host_.restart_engine(true);
  }

  void stop_engine() {
    std::lock_guard lock(engine_lock_);
    host_.stop_engine();
  }

  // Stops the engine when the condition, asked again under the engine lock, still holds.
  template <class Condition>
  bool stop_engine_if(Condition&& condition) {
    // std::mutex is not recursive, so the condition must not call anything that takes
    // engine_lock_, such as stop_engine or prepare_engine_now.
    std::lock_guard lock(engine_lock_);
    if (!condition()) return false;
    host_.stop_engine();
    return true;
  }

  // The prepare command: {"state": "ready" | "loading" | "refused", "engine", ...}.
  vx::ordered_json prepare() {
    HostSnapshot snapshot = host_.snapshot();
    if (snapshot.engine) return {{"state", "ready"}, {"engine", "cloud"}};
    auto missing = missing_items(snapshot, false);
    if (!missing.empty())
      return {{"state", "refused"}, {"engine", "local"}, {"code", missing[0].code}, {"message", missing[0].message},
              {"nextStep", missing[0].next_step}};
    if (host_.engine_ready()) return {{"state", "ready"}, {"engine", "local"}};
    // Of several calls at once, the one that finds the flag false starts the thread, and the
    // others just report "loading". The flag must be cleared on every way out, here when no thread
    // starts and at the end of prepare_thread, or prepare would report "loading" without any work
    // behind it.
    if (preparing_.exchange(true)) return {{"state", "loading"}, {"engine", "local"}};
    auto self = this->shared_from_this();
    if (!vx::spawn_background("assistant-prepare", [self] { self->prepare_thread(); })) {
      preparing_ = false;
      return {{"state", "refused"}, {"engine", "local"}, {"code", "internal"},
              {"message", "The assistant could not start. Try again in a moment."}};
    }
    return {{"state", "loading"}, {"engine", "local"}};
  }

  // Gives a sentence only for a Strong verdict; a Warn is dropped. Unlike start, it measures even
  // while another request is running.
  std::optional<std::string> busy_sentence(bool start_anyway) {
    if (start_anyway || host_.snapshot().engine || holds_->count() != 0) return std::nullopt;
    sys_load::Verdict verdict = load_verdict();
    if (verdict.level == assistant_engine::BusyLevel::Strong) return verdict.sentence;
    return std::nullopt;
  }

  // The load verdict for a local request: 512 MB still needed when the engine is up, else 4,096 MB.
  std::pair<sys_load::LoadSample, sys_load::Verdict> measure_load() {
    std::uint64_t need = host_.engine_ready() ? 512 : 4096;
    sys_load::LoadSample sample = host_.sample(config_.load_window);
    return {sample, sys_load::judge_load(sample, need)};
  }

  // Each turn of the loop waits out a hold, makes the local engine ready, runs one segment and
  // decides from its end whether to return or go round again. text and kept carry the answer from
  // segment to segment; base stays as it came, and the prefill is added to a copy.
  Finish run_text(const Request& request, std::uint64_t id, Ctl& ctl, const std::vector<ChatMessage>& base,
                  std::uint32_t limit) {
    const bool local = !request.target;
    const bool schema = request.params.schema.has_value();
    // Pieces of a structured answer are withheld, as run_json may still reject the whole of it.
    const bool emit = request.emit_tokens && !schema;
    std::string text;
    std::uint32_t kept = 0, resume_failures = 0;
    Usage usage;
    // paused says that a hold cut the last segment; after_resume says that the coming segment
    // follows a pause, which changes how its failure is judged further down.
    bool paused = false, after_resume = false;
    auto finish = [&](DoneReason reason, std::optional<std::string> message) {
      return Finish{text, std::move(message), std::nullopt, usage, reason};
    };
    // A stop ends as cancelled with its sentence; Offline Lock's cut is a failure with the lock's sentence.
    auto stopped_as = [&](CancelKind kind) {
      if (kind == CancelKind::OfflineLock) return finish(DoneReason::Error, cut_by_lock_sentence(request.target));
      return finish(DoneReason::Cancelled, stop_sentence(kind));
    };
    auto cancelled = [&] { return stopped_as(ctl.stop_kind()); };
    for (;;) {
      if (halted(ctl)) return cancelled();
      // paused is tested beside the count because a short hold may already be over when its cut
      // segment ends; the quiet time must be waited out all the same. A hold present before the
      // first segment also counts as a pause.
      if (local && (paused || holds_->count() != 0)) {
        ++usage.pauses;
        ctl.phase = 1;
        diagnostic("paused for a dictation (" + std::to_string(kept) + " tokens kept)");
        send("assistant-paused", {{"chatId", request.chat_id}});
        auto began = std::chrono::steady_clock::now();
        for (;;) {
          if (ctl.stopped()) return cancelled();
          // The limit runs from the start of the pause across all its holds, so a series of short
          // dictations uses it up just as one long one does.
          if (std::chrono::steady_clock::now() - began > config_.hold_wait_max) return finish(DoneReason::Paused, kPausedTooLong);
          if (holds_->count() != 0) {
            holds_->wait(200ms);
            continue;
          }
          // False means that a hold came or the request was stopped meanwhile. The loop then
          // starts over, and the full quiet time is counted anew after the last hold.
          if (quiet_time_passed(ctl)) break;
          if (ctl.stopped()) return cancelled();
        }
        ctl.phase = 0;
        send("assistant-resumed", {{"chatId", request.chat_id}});
        after_resume = true;
      }
      paused = false;

      // Asked on every turn, because the engine may have been stopped or lost during a pause or
      // after a failed segment.
      if (local && !host_.engine_ready()) {
        ctl.phase = 2;
        auto error = prepare_engine_now();
        ctl.phase = 0;
        if (error) {
          if (halted(ctl)) return cancelled();  // the closing application cut the engine's start short
          // Without a pause before it, a failed preparation ends the request with the host's
          // sentence. After a pause it counts as a failed resume and the loop tries again.
          if (!after_resume) return finish(DoneReason::Error, *error);
          if (++resume_failures >= config_.resume_tries) return finish(DoneReason::Paused, kPausedTooLong);
          continue;
        }
        if (ctl.stopped()) return cancelled();
      }

      // A plain answer continues behind the text written so far. A structured one starts again
      // from base, because its partial text is not kept.
      std::vector<ChatMessage> messages = schema ? base : assistant_engine::with_prefill(base, text);
      // With a limit of 700 and 250 tokens kept, the next segment may write 450. Once kept reaches
      // the limit the result is 1, which keeps the unsigned subtraction from wrapping round.
      std::uint32_t segment_limit = schema ? limit : (kept >= limit ? 1 : limit - kept);

      // Every segment gets a fresh token, since one cancelled by a pause cannot serve the next.
      // The copies given to ctl, the holds and the engine call have to share one cancel state for
      // a stop to reach the segment.
      CancelToken token;
      {
        std::lock_guard lock(ctl.mutex);
        ctl.token = token;
      }
      // A stop that came before the token was published found nothing to cancel, so its reason is
      // passed on here.
      if (ctl.stopped()) token.cancel(ctl.stop_kind());
      if (local) {
        // The token is registered before the holds are counted: a hold that begins later finds the
        // token, and one that began earlier shows in the count. The other order would leave a gap
        // in which a segment runs through a dictation.
        holds_->set_pausable(token);
        if (holds_->count() != 0) token.cancel(CancelKind::Paused);
      }

      auto segment_start = std::chrono::steady_clock::now();
      assistant_engine::DriveLimits limits = config_.limits;
      std::optional<assistant_engine::WireChannel::Receiver> receiver;
      if (request.target) {
        const CloudTarget& target = *request.target;
        if (target.provider == "anthropic") {
          // Raises the wait for the first word to at least 240 seconds for this provider and keeps
          // a longer configured one. limits is a copy, so other segments are not affected.
          limits.first_word = std::max<std::chrono::milliseconds>(limits.first_word, 240s);
          receiver.emplace(assistant_engine::start_cloud(
              target, assistant_engine::anthropic_body(target.model, messages, request.params, segment_limit), token));
        } else {
          receiver.emplace(assistant_engine::start_cloud(
              target, assistant_engine::cloud_body(target.model, messages, request.params, segment_limit), token));
        }
      } else {
        host_.note_engine_use();
        // With no endpoint, a channel holding a single Failed event stands in for the call, so
        // this case passes through drive and the switch below like any other failure.
        if (auto endpoint = host_.endpoint())
          receiver.emplace(assistant_engine::start_local(
              *endpoint, kChatPath, assistant_engine::local_body(messages, request.params, segment_limit), token));
        else
          receiver.emplace(failed_receiver("no engine"));
      }
      auto alive = [this, local] { return !local || host_.engine_running(); };
      auto on_token = [this, emit, id, &request, &ctl](const std::string& piece) {
        if (!emit) return;
        // Sent under the `current` lock, so that no piece of a replaced or stopped request follows the new one's
        // install or the stop.
        std::lock_guard lock(current_mutex_);
        // The host's emit runs here with current_mutex_ held, so on this thread it must not call
        // back into methods that take that lock, such as active or chat_cancel.
        if (current_ && current_->id == id && !ctl.stopped())
          send("assistant-token", {{"chatId", request.chat_id}, {"text", piece}});
      };
      assistant_engine::Segment segment =
          assistant_engine::drive(std::move(*receiver), token, limits, alive, on_token);

      if (local) holds_->set_pausable(std::nullopt);
      {
        // Until the next segment publishes its token, a stop is noticed through kind alone.
        std::lock_guard lock(ctl.mutex);
        ctl.token.reset();
      }
      ++usage.segments;
      usage.prompt_tokens += segment.prompt_tokens;
      usage.completion_tokens += segment.completion_tokens;
      usage.cached_tokens += segment.cached_tokens;
      diagnostic("segment " + std::to_string(usage.segments) + ": " + end_label(segment.end) + ", " +
                 std::to_string(segment.pieces) + " tokens, prompt " + std::to_string(segment.prompt_tokens) + " (" +
                 std::to_string(segment.cached_tokens) + " reused), " + std::to_string(elapsed_ms(segment_start)) +
                 " ms");
      // Added whatever way the segment ended, so text cut by a pause becomes the next prefill and
      // text before a failure still reaches the Finish.
      if (!schema) {
        text += segment.text;
        kept += segment.pieces;
      }

      using Kind = SegmentEnd::Kind;
      std::string sentence;
      switch (segment.end.kind) {
        case Kind::Stop:
        case Kind::Length: {
          stalls_ = 0;
          Finish done = finish(segment.end.kind == Kind::Stop ? DoneReason::Stop : DoneReason::Length, std::nullopt);
          // text was left empty for a structured answer, so the segment's own text is handed to
          // run_json.
          if (schema) done.text = segment.text;
          return done;
        }
        case Kind::Cancelled:
          // A new hold is no failed resume, so the count of failures starts afresh. continue acts
          // on the outer loop, whose first check still ends the request if a stop arrived along
          // with the pause.
          if (segment.end.cancel == CancelKind::Paused) {
            paused = true;
            after_resume = false;
            resume_failures = 0;
            continue;
          }
          return stopped_as(segment.end.cancel);
        case Kind::Stalled:
          if (!local) {
            sentence = kStalled;
          } else if (host_.engine_running()) {
            // fetch_add returns the old value: the first stall finds 0 and only reports, a second
            // one without a completed answer in between finds 1 and restarts the engine. The count
            // belongs to the lane, so the two stalls may come from different requests.
            if (stalls_.fetch_add(1) == 0) {
              sentence = kStalled;
            } else {
              stalls_ = 0;
              diagnostic("two stalls in a row: restarting the engine");
              sentence = restart_message(true);
            }
          } else {
            stalls_ = 0;
            sentence = restart_message(false);
          }
          break;
        case Kind::EngineGone:
          stalls_ = 0;
          sentence = restart_message(false);
          break;
        case Kind::CutOff:
          // If the local engine has gone, the cut is its doing and a restart is scheduled;
          // otherwise only the reply was lost.
          sentence = local && !host_.engine_running() ? restart_message(false) : std::string(kCutOff);
          break;
        case Kind::Refused:
          sentence = refusal_sentence(segment.end.status, segment.end.message, segment.end.body,
                                      request.target ? &*request.target : nullptr);
          break;
        case Kind::Failed:
          if (segment.end.message == assistant_engine::kCutByOfflineLock) sentence = cut_by_lock_sentence(request.target);
          else if (!local) sentence = kCloudUnreachable;
          else if (host_.engine_running()) sentence = kCouldNotAnswer;
          else sentence = restart_message(false);
          break;
      }
      // Applies only when nothing was written after the pause; a segment that wrote something
      // before failing ends with its own sentence. The switch has already run, so a restart it
      // scheduled goes ahead although its sentence is not used.
      if (after_resume && segment.pieces == 0) {
        // With resume_tries at 2, the first failure goes round again and the second ends the
        // request. after_resume stays true for the new try.
        if (++resume_failures < config_.resume_tries) {
          diagnostic("resuming after a pause failed (" + end_label(segment.end) + "); trying again");
          continue;
        }
        return finish(DoneReason::Paused, kPausedTooLong);
      }
      return finish(DoneReason::Error, sentence);
    }
  }

  // Runs run_text at most twice and adds up the usage of both tries. A stop or failure in either
  // try is returned as it is, without another attempt.
  Finish run_json(const Request& request, std::uint64_t id, Ctl& ctl) {
    std::vector<ChatMessage> messages = request.messages;
    std::uint32_t limit = token_limit(request.params, kMostTokens);
    // Only answers from this provider are compared with the schema here; for the others, an answer
    // that parses is accepted.
    bool check = request.params.schema && request.target && request.target->provider == "anthropic";
    Usage total;
    for (int attempt = 1; attempt <= 2; ++attempt) {
      Finish finish = run_text(request, id, ctl, messages, limit);
      total.add(finish.usage);
      if (finish.reason != DoneReason::Stop && finish.reason != DoneReason::Length) {
        finish.usage = total;
        return finish;
      }
      // An answer that hit its limit is parsed too. If it was cut in the middle, parsing fails and
      // the second try gets the larger allowance.
      assistant_engine::JsonAnswer answer = assistant_engine::parse_json_answer(finish.text);
      std::string error = answer.error;
      if (answer.value) {
        auto misfit = check ? assistant_engine::check_schema(*request.params.schema, *answer.value) : std::nullopt;
        // Reported as Stop even when the segment ended at its limit, because the JSON turned out
        // to be complete.
        if (!misfit) return Finish{finish.text, std::nullopt, std::move(answer.value), total, DoneReason::Stop};
        error = *misfit;
      }
      diagnostic("structured answer did not parse (try " + std::to_string(attempt) + " of 2), " +
                 std::to_string(count_characters(finish.text)) + " characters");
      if (attempt == 1) {
        // The rejected answer and the reason go back as two more turns, so the model sees what it
        // has to correct.
        messages.emplace_back("assistant", finish.text);
        messages.emplace_back("user", "That answer was not valid JSON (" + error +
                                          "). Reply again with only the JSON, nothing else.");
        // An allowance of 300 becomes 600, and 700 becomes 1,024 instead of 1,400. One of 1,500
        // stays at 1,500, since the inner max keeps the ceiling from falling below what it had.
        limit = std::min<std::uint32_t>(limit * 2, std::max(limit, kRetryTokens));
      }
    }
    return Finish{{}, std::string(kUnreadable), std::nullopt, total, DoneReason::Error};
  }

  // Schedules an automatic restart of the local engine when the budget allows; the sentence for the person.
  std::string restart_message(bool forced) {
    std::optional<std::chrono::seconds> pause;
    {
      std::lock_guard lock(restarts_mutex_);
      // No pause in the result means the budget is spent, and no restart is scheduled.
      pause = restarts_.take(std::chrono::steady_clock::now());
    }
    if (!pause) {
      diagnostic("the engine stopped again: no automatic restart (three in ten minutes)");
      return kKeepsStopping;
    }
    double factor = std::max(0.0, double(config_.restart_factor));
    // A pause of 10 seconds with a factor of 0.5 gives 5 seconds. The wait is later rounded up to
    // whole milliseconds, so a tiny positive delay does not become zero.
    auto delay = std::chrono::duration<double>(double(pause->count()) * factor);
    auto self = this->shared_from_this();
    // The engine lock is taken only after the wait, so preparing or stopping the engine is not
    // blocked meanwhile. If the application closes during the wait, no restart is tried. The
    // sentence is returned before the outcome is known, and a failed restart shows only in the
    // diagnostics.
    vx::spawn_background("assistant-restart", [self, delay, forced] {
      if (!vx::sleep_unless_stopping(std::chrono::ceil<std::chrono::milliseconds>(delay))) return;
      std::lock_guard lock(self->engine_lock_);
      auto error = self->host_.restart_engine(forced);
      self->diagnostic(error ? "the engine could not be restarted" : "engine restarted");
    });
    return kRestarting;
  }

 private:
  // The lane's view of its owner: chat_id serves chat_cancel and active, id serves retire and the
  // token check, and cloud tells stop_cloud whether Offline Lock concerns it.
  struct Current {
    std::string chat_id;
    std::shared_ptr<Ctl> ctl;
    std::uint64_t id;
    bool cloud = false;
  };

  void diagnostic(const std::string& line) { host_.diagnostic(line); }

  // Whether the request was stopped; the closing of the application stops it as the person's stop would.
  static bool halted(Ctl& ctl) {
    if (vx::stopping()) ctl.stop(CancelKind::User);
    return ctl.stopped();
  }

  // An event to the chat service and the windows; an event that cannot be sent is dropped.
  void send(const std::string& event, const vx::json& payload) {
    // Without this catch, an exception from emit in on_token could break off a good answer, and
    // one in run could skip retire.
    try {
      host_.emit(event, payload);
    } catch (const std::exception&) {
    }
  }

  void loading(const std::string& step) { send("assistant-loading", {{"step", step}, {"percent", nullptr}}); }

  // Writes the measured values to the diagnostics next to the verdict; a value the sample lacks
  // appears as "?".
  sys_load::Verdict load_verdict() {
    auto [sample, verdict] = measure_load();
    auto known = [](auto value) { return value ? std::to_string(*value) : std::string("?"); };
    // Adding 0.5 before the cut to int rounds to the nearest number: 41.6 becomes 42.
    std::string cpu = sample.busy_percent ? std::to_string(int(*sample.busy_percent + 0.5f)) : "?";
    std::optional<unsigned> pressure;
    if (sample.pressure) pressure = *sample.pressure;
    diagnostic("busy check: " + assistant_engine::busy_name(verdict.level) + " (free " + known(sample.reusable_mb) +
               " MB, need " + std::to_string(host_.engine_ready() ? 512 : 4096) + " MB, processor " + cpu +
               "%, pressure " + known(pressure) + ")");
    return verdict;
  }

  // Waits out the quiet time after the last hold; false when a hold came (or the request was stopped) meanwhile.
  bool quiet_time_passed(Ctl& ctl) {
    // A short hold can begin and end between two checks, leaving the count at 0 both times. The
    // changed serial gives it away, so the quiet time is not taken as unbroken.
    std::uint64_t serial = holds_->serial();
    auto end = std::chrono::steady_clock::now() + config_.resume_quiet;
    for (;;) {
      if (ctl.stopped() || holds_->count() != 0 || holds_->serial() != serial) return false;
      auto now = std::chrono::steady_clock::now();
      if (now >= end) return true;
      // The rest is cut to whole milliseconds, so with 0.4 ms left it would be 0 and the loop
      // would spin; the added 1 ms prevents that.
      holds_->wait(std::min<std::chrono::milliseconds>(
          50ms, std::chrono::duration_cast<std::chrono::milliseconds>(end - now) + 1ms));
    }
  }

  static assistant_engine::WireChannel::Receiver failed_receiver(const std::string& text) {
    auto [sender, receiver] = assistant_engine::WireChannel::open();
    sender.send({assistant_engine::WireEvent::Kind::Failed, 0, {}, text});
    // A structured binding is not moved implicitly on return, so std::move is needed to hand the
    // receiver over without a copy.
    return std::move(receiver);
  }

  // Turns an exception into a Finish, so the blocking calls get past their work to retire and then
  // throw with a sentence meant for the person.
  template <class Work>
  Finish run_guarded(Work&& work) {
    try {
      return work();
    } catch (const std::exception&) {
      diagnostic("the request stopped on an internal error");
      holds_->set_pausable(std::nullopt);
      return Finish{{}, std::string(kCouldNotAnswer), std::nullopt, Usage{}, DoneReason::Error};
    }
  }

  // Waits for running dictations before loading the engine, but no longer than hold_wait_max;
  // after that it goes ahead even if a hold is still there. A failure reaches the windows through
  // the event sent by prepare_engine_now, so its result is not needed here.
  void prepare_thread() {
    if (holds_->count() != 0) {
      loading("waiting");
      auto began = std::chrono::steady_clock::now();
      while (holds_->count() != 0 && std::chrono::steady_clock::now() - began < config_.hold_wait_max)
        holds_->wait(200ms);
    }
    prepare_engine_now();
    preparing_ = false;
  }

  static std::size_t count_characters(const std::string& text);

  H host_;
  LaneConfig config_;
  // Shared with whoever reports the dictations, so holds can begin and end while a request runs.
  std::shared_ptr<Holds> holds_;
  // Guards current_ and also orders token events against install and the stops.
  std::mutex current_mutex_;
  std::optional<Current> current_;
  // The last id given out; install adds 1, so the first request gets 1.
  std::atomic<std::uint64_t> next_id_{0};
  std::mutex engine_lock_;
  // Guards restarts_ only and is released before the restart thread is started.
  std::mutex restarts_mutex_;
  assistant_engine::RestartBudget restarts_;
  // Stalls since the last completed answer or engine restart; run_text acts on the second.
  std::atomic<std::uint32_t> stalls_{0};
  std::atomic<bool> preparing_{false};
};

// Has to be declared ahead of the definition below: the call there does not depend on H, so the
// compiler looks the name up where the template is written.
std::size_t character_count(const std::string& text);

template <class H>
std::size_t Lane<H>::count_characters(const std::string& text) {
  return character_count(text);
}

}  // namespace assistant_lane
