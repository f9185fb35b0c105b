#pragma once
// The assistant's model requests below the lane: the messages and generation settings of one request, the exact
// bodies of the local engine, the OpenAI-style providers and the Anthropic Messages interface, the readers of
// their streamed answers, the schema check of a JSON answer, and the driver that runs one engine call on a
// reader thread of its own while the caller's thread watches time limits, cancels and the engine's health.
// Also the engine argument lists (shared with the clean-up engine), the Claude models offered and the local
// assistant model that the settings choose.
//
// Everything up to the driver is pure: builders and parsers read their arguments and never fail. The driver's
// reader thread and `drive` meet over an unbounded channel; the reader never blocks on it and stops quietly when
// `drive` has returned.
#include <array>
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
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "dictation/dictation_services.hpp"
#include "dictation/model_catalogue.hpp"

namespace settings {
struct AppSettings;
}

namespace assistant_engine {

// ---- messages and generation settings ----

// One message of a model request. `wire`, when set, is the message exactly as it goes to an OpenAI-style
// endpoint (tool calls, tool results) and replaces role and content there; it is never read from or written to
// JSON.
struct ChatMessage {
  std::string role;
  std::string content;
  std::optional<std::string> source;
  std::optional<vx::json> wire;

  ChatMessage() = default;
  ChatMessage(std::string role, std::string content) : role(std::move(role)), content(std::move(content)) {}
  bool operator==(const ChatMessage&) const = default;
};

struct ChatParams {
  std::optional<std::vector<vx::json>> tools;  // native tools for a cloud model; never read from JSON
  std::optional<std::uint32_t> max_tokens;
  std::optional<float> temperature;
  std::optional<float> top_p;
  std::optional<std::uint32_t> top_k;
  std::optional<float> min_p;
  std::optional<float> presence_penalty;
  std::optional<vx::json> schema;
  bool allow_files = false;
  bool allow_history = false;
  bool start_anyway = false;
};

enum class BusyLevel { Unknown, Fine, Warn, Strong };
std::string busy_json(BusyLevel level);  // "unknown", "fine", "warn", "strong"
std::string busy_name(BusyLevel level);  // "Unknown", "Fine", "Warn", "Strong"

// Strict readers; each throws json_read::Error on the first thing that does not fit.
ChatMessage message_from_json(const vx::json& value);
std::vector<ChatMessage> messages_from_json(const vx::json& value);
ChatParams params_from_json(const vx::json& value);  // null gives the defaults

// ---- request bodies ----

vx::json wire_messages(const std::vector<ChatMessage>& messages);
vx::json local_body(const std::vector<ChatMessage>& messages, const ChatParams& params, std::uint32_t max_tokens);
vx::json cloud_body(const std::string& model, const std::vector<ChatMessage>& messages, const ChatParams& params,
                    std::uint32_t max_tokens);
vx::json anthropic_body(const std::string& model, const std::vector<ChatMessage>& messages,
                        const ChatParams& params, std::uint32_t max_tokens);
struct AnthropicMessages {
  std::string system;
  vx::json messages;  // an array
};
AnthropicMessages anthropic_messages(const std::vector<ChatMessage>& messages);
vx::json response_format(const vx::json& schema);
// Continues a cut-off answer: the prefill goes onto a last assistant message, or into a new one.
std::vector<ChatMessage> with_prefill(const std::vector<ChatMessage>& messages, const std::string& prefill);

// The running local engine's port and per-run key.
struct Endpoint {
  std::uint16_t port = 0;
  std::optional<std::string> key;
};
std::string request_bytes(const Endpoint& endpoint, const std::string& method, const std::string& path,
                          const std::optional<vx::json>& body);

// Native tool calls travel inside the answer text as pieces: 0x1E index 0x1F id 0x1F name 0x1F arguments.
struct NativeCall {
  std::string id;
  std::string name;
  std::string arguments;
  bool operator==(const NativeCall&) const = default;
};
std::string native_piece(std::uint64_t index, std::string_view id, std::string_view name,
                         std::string_view arguments);
struct NativeSplit {
  std::string text;
  std::vector<NativeCall> calls;
};
NativeSplit split_native(std::string_view text);

// ---- streamed answers ----

struct BodyEvent {
  enum class Kind { Status, Line, Eof } kind;
  std::uint16_t status = 0;
  std::string line;
  BodyEvent(Kind kind, std::uint16_t status = 0, std::string line = {})
      : kind(kind), status(status), line(std::move(line)) {}
  bool operator==(const BodyEvent&) const = default;
};

// Cuts a byte stream into lines; bytes are kept until their line ends, so a character split across reads joins.
class LineSplitter {
 public:
  void push(std::string_view bytes, std::vector<BodyEvent>& events);
  void flush(std::vector<BodyEvent>& events);
  std::string take();

 private:
  std::string pending_;
};

// A small HTTP/1.1 response reader for the local engine's raw loopback answer: status, then the body's lines
// (plain, with a length, or chunked).
class ResponseParser {
 public:
  void feed(std::string_view bytes, std::vector<BodyEvent>& events);
  void eof(std::vector<BodyEvent>& events);

 private:
  enum class State : std::uint8_t { Head, ChunkSize, ChunkData, ChunkEnd, Body, Done };
  void read_head(std::size_t end, std::vector<BodyEvent>& events);
  void finish(std::vector<BodyEvent>& events);
  std::optional<std::uint64_t> content_length_;
  std::string buffer_;
  std::size_t consumed_ = 0;  // bytes at the front of buffer_ already used
  LineSplitter lines_;
  std::uint64_t chunk_left_ = 0;
  State state_ = State::Head;
};

struct SseItem {
  enum class Kind { Token, Alive, Finish, UsageCounts, Timings, Done, Error, ApiError } kind;
  std::string text;  // Token, Finish, Error, ApiError
  std::uint64_t prompt = 0, completion = 0, cached = 0, predicted = 0;
  std::uint16_t status = 0;  // ApiError

  static SseItem token(std::string text) { return {Kind::Token, std::move(text)}; }
  static SseItem alive() { return {Kind::Alive, {}}; }
  static SseItem finish(std::string reason) { return {Kind::Finish, std::move(reason)}; }
  static SseItem usage(std::uint64_t prompt, std::uint64_t completion) {
    return {Kind::UsageCounts, {}, prompt, completion};
  }
  static SseItem timings(std::uint64_t cached, std::uint64_t prompt, std::uint64_t predicted) {
    return {Kind::Timings, {}, prompt, 0, cached, predicted};
  }
  static SseItem done() { return {Kind::Done, {}}; }
  static SseItem error(std::string text) { return {Kind::Error, std::move(text)}; }
  static SseItem api_error(std::string message, std::uint16_t status) {
    return {Kind::ApiError, std::move(message), 0, 0, 0, 0, status};
  }
  bool operator==(const SseItem&) const = default;
};

std::vector<SseItem> parse_sse_line(std::string_view line);
std::vector<SseItem> parse_sse_line_anthropic(std::string_view line);
std::uint16_t anthropic_error_status(std::string_view type);
std::optional<std::string_view> first_json_object(std::string_view text);
// The JSON value of a finished answer (fences and prose around an object allowed), or the parse error's text.
struct JsonAnswer {
  std::optional<vx::json> value;
  std::string error;
};
JsonAnswer parse_json_answer(std::string_view text);

// ---- answer schema check ----

// Nothing when the answer fits the schema (type, enum, properties, required, items), else one sentence.
std::optional<std::string> check_schema(const vx::json& schema, const vx::json& answer);
std::optional<std::string> walk(const vx::json& schema, const vx::json& value, const std::string& path);
bool kind_ok(std::string_view type, const vx::json& value);

// ---- the request driver ----

enum class CancelKind : std::uint8_t {
  None = 0,
  User = 1,
  Paused = 2,
  Replaced = 3,
  SwitchedOff = 4,
  EngineChanged = 5,
  OfflineLock = 6,  // Offline Lock was turned on while a cloud request ran
};
std::string cancel_kind_name(CancelKind kind);

// The cancel handle of one engine call, shared by the lane and the reader thread. The kind is set once (the
// first cancel wins); `close` shuts the local reader's stored connection so that a blocked read wakes at once.
class CancelToken {
 public:
  CancelToken();
  // Compare-and-swap from None; true when this call set it.
  bool set_kind(CancelKind kind) const;
  CancelKind kind() const;
  bool cancelled() const { return kind() != CancelKind::None; }
  // Shuts the stored connection down both ways (it stays stored).
  void close() const;
  // set_kind then close: the way every cancel from outside is made.
  void cancel(CancelKind kind) const;
  // Keeps a duplicate of the socket (closing one stored earlier); the token closes it when it ends.
  void store_stream(int fd) const;
  bool same_as(const CancelToken& other) const { return inner_ == other.inner_; }

 private:
  struct Inner;
  std::shared_ptr<Inner> inner_;
};

struct CloudTarget {
  std::string provider;  // "anthropic" selects the Messages interface; anything else chat completions
  std::string url;
  std::string model;
  std::string key;
};

struct WireEvent {
  enum class Kind { Status, Item, ErrorBody, End, Failed } kind;
  std::uint16_t status = 0;
  SseItem item{SseItem::Kind::Alive, {}};
  std::string text;  // ErrorBody, Failed
  WireEvent(Kind kind, std::uint16_t status = 0, SseItem item = SseItem::alive(), std::string text = {})
      : kind(kind), status(status), item(std::move(item)), text(std::move(text)) {}
};

// The unbounded channel from a reader thread to `drive`. A send fails once the receiver is gone; the receiver
// sees the channel closed once every sender is gone.
class WireChannel {
 public:
  struct State;
  class Sender {
   public:
    explicit Sender(std::shared_ptr<State> state);
    Sender(const Sender&) = delete;
    Sender(Sender&& other) noexcept = default;
    ~Sender();
    bool send(WireEvent event) const;

   private:
    std::shared_ptr<State> state_;
  };
  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<State> state);
    Receiver(const Receiver&) = delete;
    Receiver(Receiver&& other) noexcept = default;
    ~Receiver();
    enum class Got { Event, Timeout, Closed };
    Got receive(WireEvent& event, std::chrono::milliseconds wait);

   private:
    std::shared_ptr<State> state_;
  };
  // A sender and its receiver.
  static std::pair<Sender, Receiver> open();
};

// The reader's text of a `Failed` segment whose transfer Offline Lock cut.
inline constexpr const char* kCutByOfflineLock = "offline lock";

struct SegmentEnd {
  enum class Kind { Stop, Length, Cancelled, Stalled, EngineGone, CutOff, Refused, Failed } kind = Kind::CutOff;
  CancelKind cancel = CancelKind::None;  // Cancelled
  bool before_first_word = false;        // Stalled
  std::string message;                   // Refused; the reader's text for Failed
  std::string body;                      // Refused
  std::uint16_t status = 0;              // Refused
  SegmentEnd() = default;
  SegmentEnd(Kind kind, CancelKind cancel = CancelKind::None, bool before_first_word = false, std::string message = {},
             std::string body = {}, std::uint16_t status = 0)
      : kind(kind), cancel(cancel), before_first_word(before_first_word), message(std::move(message)),
        body(std::move(body)), status(status) {}
};

struct Segment {
  std::string text;
  SegmentEnd end;
  std::uint64_t prompt_tokens = 0;
  std::uint64_t completion_tokens = 0;
  std::uint64_t cached_tokens = 0;
  std::uint32_t pieces = 0;
};

struct DriveLimits {
  std::chrono::milliseconds first_word{60'000};
  std::chrono::milliseconds stall{20'000};
  std::chrono::milliseconds check_every{1'000};
};

// The instants of the local engine's automatic restarts within the last ten minutes.
class RestartBudget {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  // The pause before the next restart (2, 8 or 30 s), or nothing when three were made in ten minutes.
  std::optional<std::chrono::seconds> take(Instant now);

 private:
  std::deque<Instant> restarts_;
};

WireChannel::Receiver start_local(const Endpoint& endpoint, const std::string& path, const vx::json& body,
                                  const CancelToken& cancel);
WireChannel::Receiver start_cloud(const CloudTarget& target, const vx::json& body, const CancelToken& cancel);
Segment drive(WireChannel::Receiver receiver, const CancelToken& cancel, const DriveLimits& limits,
              const std::function<bool()>& alive, const std::function<void(const std::string&)>& on_token);

// The checks before a request: nothing when it may go, else the sentence.
std::optional<std::string> validate(const std::string& chat_id, const std::vector<ChatMessage>& messages);
std::optional<std::string> cloud_refusal_for(const std::vector<ChatMessage>& messages, bool files_allowed,
                                             bool history_allowed);
std::string error_message(const std::string& body);

// GET /health on 127.0.0.1 (bearer key when known); true only for an HTTP 200 status line.
bool health_ok(const Endpoint& endpoint, std::chrono::milliseconds timeout);
inline bool health_ok(std::uint16_t port, const std::optional<std::string>& key, std::chrono::milliseconds timeout) {
  return health_ok(Endpoint{port, key}, timeout);
}

// Feeds one recorded answer through the local reading path (parser, line reader, dispatch) and drives it, for
// the benchmark and the parsers' tests; no socket is involved.
Segment drive_recorded(std::string_view answer, const std::function<void(const std::string&)>& on_token);

// ---- engine arguments and model choices ----

// "-m" path "--host" "127.0.0.1" "--port" port "-c" context "-t" threads "--no-slots" "--no-webui".
std::vector<std::string> base_engine_args(const std::string& model_path, std::uint16_t port, std::uint32_t context,
                                          std::int32_t threads);
// The base arguments with the context raised to at least 4096, then one lane, small batches, no prompt cache in
// memory and a short reasoning budget.
std::vector<std::string> assistant_engine_args(const std::string& model_path, std::uint16_t port,
                                               std::int32_t threads, std::uint32_t context);

struct ClaudeModel {
  std::string_view id;
  std::string_view name;
  std::string_view line;
};
// Haiku 4.5 (the default), Sonnet 5.5, Opus 5.5.
const std::array<ClaudeModel, 3>& claude_models();
// The trimmed text when it is one of the three ids, else the default id.
std::string claude_model_or_default(std::string_view text);
const ClaudeModel& claude_model(std::string_view id);  // the default one for an unknown id

const model_catalogue::ModelSpec& assistant_model_spec(const settings::AppSettings& settings);

// Fills the engine members of the dictation services record with these and the lane's, governor's and chat
// service's calls, for the engine processes in dictation/.
void link_engine_services(dictation_services::Services& services);

}  // namespace assistant_engine
