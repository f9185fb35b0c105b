// Reading answers: the local engine's raw HTTP answer, the server-sent-event lines of both cloud interfaces, a
// JSON value out of a finished text answer, and the schema check of that value.
#include <algorithm>
#include <limits>

#include "assistant/engine/assistant_engine.hpp"
#include "common/utf8.hpp"

namespace assistant_engine {
namespace {

// Most bytes that may pile up without the blank line that ends a response head. Beyond it
// ResponseParser::feed gives up.
constexpr std::size_t kHeadLimit = 65'536;

std::string_view trim(std::string_view text) { return utf8::trim_white_space(text); }

// The cast to unsigned char is needed because std::tolower is undefined for negative char values.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Decimal (base 10) or hexadecimal (base 16) digits with an optional leading "+"; nothing for anything else.
std::optional<std::uint64_t> read_number(std::string_view text, int base) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    // Tests for overflow before multiplying: value * base + digit fits exactly when value is at
    // most (max - digit) / base. Too large a number gives nothing rather than a wrapped one.
    if (value > (std::numeric_limits<std::uint64_t>::max() - std::uint64_t(digit)) / std::uint64_t(base))
      return std::nullopt;
    value = value * std::uint64_t(base) + std::uint64_t(digit);
  }
  return value;
}

// The data payload of a "data:" line, or nothing for every other line.
std::optional<std::string_view> data_payload(std::string_view line) {
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // The prefix must stand at the very start of the line and in lower case. A bare "data:" gives an
  // empty payload, which the JSON parse later turns down.
  if (line.size() <= 4 || line.substr(0, 5) != "data:") return std::nullopt;
  return trim(line.substr(5));
}

// With exceptions switched off the parser returns a discarded value on bad input, which becomes
// nothing here. One broken line therefore does not end the reading of a stream.
std::optional<vx::json> parse_quietly(std::string_view text) {
  vx::json value = vx::json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// A count as the engines write it: a non-negative integer, else 0.
std::uint64_t count_at(const vx::json& object, const char* key) {
  if (!object.is_object()) return 0;
  auto found = object.find(key);
  if (found == object.end()) return 0;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0) return std::uint64_t(found->get<std::int64_t>());
  return 0;
}

// Missing keys, other kinds of value and non-objects all give an empty string, so a caller that
// must tell an empty text from a missing one has to check for itself.
std::string string_at(const vx::json& object, const char* key) {
  if (!object.is_object()) return {};
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The pointer leads into the given object and is valid only as long as that object lives
// unchanged.
const vx::json* object_at(const vx::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found != object.end() && found->is_object() ? &*found : nullptr;
}

// Turns one streamed choice into items in a fixed order: tool call pieces, then text or a sign of
// life, then the finish reason. The choice must be an object, which parse_sse_line checks.
void read_choice(const vx::json& choice, std::vector<SseItem>& items, bool alive_given) {
  if (const vx::json* delta = object_at(choice, "delta")) {
    auto calls = delta->find("tool_calls");
    if (calls != delta->end() && calls->is_array()) {
      for (const auto& call : *calls) {
        const vx::json* function = object_at(call, "function");
        // Fragments after the first often lack id and name; they go out as empty fields, and
        // split_native keeps the values it already has.
        items.push_back(SseItem::token(native_piece(count_at(call, "index"), string_at(call, "id"),
                                                    function ? string_at(*function, "name") : "",
                                                    function ? string_at(*function, "arguments") : "")));
      }
    }
    // A delta without text still shows that the engine is working, so it yields an alive item,
    // unless the progress field of the same line has already given one.
    std::string content = string_at(*delta, "content");
    if (!content.empty())
      items.push_back(SseItem::token(std::move(content)));
    else if (!alive_given)
      items.push_back(SseItem::alive());
  }
  // The reason is null while the answer is still running, and only a string counts as the end.
  auto reason = choice.find("finish_reason");
  if (reason != choice.end() && reason->is_string()) items.push_back(SseItem::finish(reason->get<std::string>()));
}

// Unlike count_at this expects an object and does not check for it. Fractions and negative numbers
// give 0.
std::uint64_t positive_count(const vx::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer()) return 0;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  return found->get<std::int64_t>() >= 1 ? std::uint64_t(found->get<std::int64_t>()) : 0;
}

}  // namespace

// Cuts the body at each "\n" and keeps the unfinished rest in pending_ for the next call, so a
// line may arrive in any number of parts. "ab\ncd" gives the line "ab" and leaves "cd" waiting.
void LineSplitter::push(std::string_view bytes, std::vector<BodyEvent>& events) {
  while (!bytes.empty()) {
    std::size_t end = bytes.find('\n');
    if (end == std::string_view::npos) {
      pending_.append(bytes);
      return;
    }
    pending_.append(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
    events.push_back({BodyEvent::Kind::Line, 0, take()});
  }
}

// Delivers a last line that had no line break. Nothing waiting means no event, so a body that ends
// in "\n" gets no extra empty line.
void LineSplitter::flush(std::vector<BodyEvent>& events) {
  if (!pending_.empty()) events.push_back({BodyEvent::Kind::Line, 0, take()});
}

// UTF-8 is checked only on the complete line, because a character may be split between two reads
// and would look broken in each part.
std::string LineSplitter::take() {
  std::string line = utf8::first_invalid(pending_) ? utf8::lossy(pending_) : std::move(pending_);
  // A moved-from string has no defined content, so it must be cleared before the next line is
  // gathered.
  pending_.clear();
  while (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The waiting line has to be flushed before Eof is pushed, so that Eof stays the last event.
void ResponseParser::finish(std::vector<BodyEvent>& events) {
  state_ = State::Done;
  lines_.flush(events);
  events.push_back({BodyEvent::Kind::Eof});
}

// Reads status and body framing from the head. The end is a position in buffer_, not in the unread
// part, and points at the blank line; the 4 added to it skips "\r\n\r\n".
void ResponseParser::read_head(std::size_t end, std::vector<BodyEvent>& events) {
  std::string head = utf8::lossy(std::string_view(buffer_).substr(consumed_, end - consumed_));
  consumed_ = end + 4;
  std::uint16_t status = 0;
  bool chunked = false;
  std::size_t line_start = 0;
  bool first = true;
  // The last header line has no "\r\n" of its own, so the end of the head closes it. Moving on by
  // 2 then passes head.size() and ends the loop.
  while (line_start <= head.size()) {
    std::size_t line_end = head.find("\r\n", line_start);
    if (line_end == std::string::npos) line_end = head.size();
    std::string_view line = std::string_view(head).substr(line_start, line_end - line_start);
    line_start = line_end + 2;
    if (first) {
      first = false;
      // Finds the second word of the status line: in "HTTP/1.1 200 OK" it skips the version and
      // the gap and stops at "200". With no readable number there, the status stays 0.
      std::size_t word = line.find_first_not_of(" \t");
      word = word == std::string_view::npos ? word : line.find_first_of(" \t", word);
      word = word == std::string_view::npos ? word : line.find_first_not_of(" \t", word);
      if (word != std::string_view::npos) {
        std::string_view code = line.substr(word, line.find_first_of(" \t", word) - word);
        auto number = read_number(code, 10);
        if (number && *number <= 65535) status = std::uint16_t(*number);
      }
      continue;
    }
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name = lower(trim(line.substr(0, colon)));
    std::string_view value = trim(line.substr(colon + 1));
    // A length that cannot be read counts as not given. If the header is repeated, the last one
    // decides.
    if (name == "content-length") content_length_ = read_number(value, 10);
    if (name == "transfer-encoding") chunked = lower(value).find("chunked") != std::string::npos;
  }
  events.push_back({BodyEvent::Kind::Status, status});
  // Chunked framing wins over a stated length, which is dropped so that it cannot be taken for a
  // limit on the body.
  if (chunked) {
    content_length_.reset();
    state_ = State::ChunkSize;
  } else if (content_length_ && *content_length_ == 0) {
    // An empty body ends at once. Without this the parser would wait for bytes that never come,
    // since the Body state does nothing until some arrive.
    state_ = State::Done;
    events.push_back({BodyEvent::Kind::Eof});
  } else {
    state_ = State::Body;
  }
}

// Takes bytes in pieces of any size and runs the state machine until a pass can do nothing more
// with what is there. Events are added in order: one Status, then lines, then Eof. Anything fed
// after the end is ignored.
void ResponseParser::feed(std::string_view bytes, std::vector<BodyEvent>& events) {
  if (state_ == State::Done) return;
  buffer_.append(bytes);
  bool progress = true;
  while (progress && state_ != State::Done) {
    progress = false;
    // The view is taken afresh on each pass because consumed_ has moved. The buffer must not grow
    // or shrink inside the loop, or the view would dangle.
    std::string_view rest = std::string_view(buffer_).substr(consumed_);
    switch (state_) {
      case State::Head: {
        std::size_t end = rest.find("\r\n\r\n");
        if (end == std::string_view::npos) {
          // A head that is too long ends the answer with Eof and no Status event before it.
          if (rest.size() > kHeadLimit) {
            state_ = State::Done;
            events.push_back({BodyEvent::Kind::Eof});
          }
          break;
        }
        read_head(consumed_ + end, events);
        progress = true;
        break;
      }
      case State::ChunkSize: {
        std::size_t end = rest.find("\r\n");
        if (end == std::string_view::npos) break;
        std::string_view line = rest.substr(0, end);
        // Drops a chunk extension after ";" and reads the size as hexadecimal: "1a;x=1" gives 26.
        auto size = read_number(trim(line.substr(0, line.find(';'))), 16);
        consumed_ += end + 2;
        // Size 0 marks the regular end, and an unreadable size ends the answer too, since the next
        // chunk could no longer be found. Trailer lines after the last chunk are not read.
        if (!size || *size == 0) {
          finish(events);
        } else {
          chunk_left_ = *size;
          state_ = State::ChunkData;
        }
        progress = true;
        break;
      }
      case State::ChunkData: {
        // The minimum is taken in 64 bits and is never more than what is buffered, so the cast
        // back loses nothing even for a huge chunk size.
        std::size_t take = std::size_t(std::min<std::uint64_t>(chunk_left_, rest.size()));
        if (take == 0) break;
        lines_.push(rest.substr(0, take), events);
        consumed_ += take;
        chunk_left_ -= take;
        if (chunk_left_ == 0) state_ = State::ChunkEnd;
        progress = true;
        break;
      }
      case State::ChunkEnd:
        // Skips the two bytes that follow the chunk data without looking at them, and waits if
        // only one has arrived.
        if (rest.size() < 2) break;
        consumed_ += 2;
        state_ = State::ChunkSize;
        progress = true;
        break;
      case State::Body: {
        // With a known length no more than the remaining count is taken, and surplus bytes are
        // dropped. Without one, everything belongs to the body until the connection closes.
        std::size_t take = content_length_ ? std::size_t(std::min<std::uint64_t>(*content_length_, rest.size()))
                                           : rest.size();
        if (take == 0) break;
        lines_.push(rest.substr(0, take), events);
        consumed_ += take;
        if (content_length_) {
          *content_length_ -= take;
          if (*content_length_ == 0) finish(events);
        }
        progress = true;
        break;
      }
      case State::Done: break;
    }
  }
  // Consumed bytes leave the front, so the buffer holds at most one unfinished head, size line or chunk part.
  buffer_.erase(0, consumed_);
  // Must go back to 0 together with the erase, as it counts from the front of the buffer.
  consumed_ = 0;
  if (state_ == State::Done) buffer_.clear();
}

// Call this when the connection closes. Only a body with neither length nor chunks ends that way;
// in the other states no Eof is added, so an answer that broke off can be told from a complete
// one.
void ResponseParser::eof(std::vector<BodyEvent>& events) {
  if (state_ == State::Body && !content_length_) finish(events);
}

// Reads one line in the OpenAI style. Comment lines, event names and broken JSON give no items.
// One line can carry text, usage and timings at once, and the items come out in that order.
std::vector<SseItem> parse_sse_line(std::string_view line) {
  std::vector<SseItem> items;
  auto payload = data_payload(line);
  if (!payload) return items;
  // Has to be compared before parsing, because the end mark is not valid JSON and would be dropped
  // as a broken line.
  if (*payload == "[DONE]") return {SseItem::done()};
  auto value = parse_quietly(*payload);
  if (!value || !value->is_object()) return items;
  if (auto error = value->find("error"); error != value->end()) {
    std::string message = string_at(*error, "message");
    // Looks at the message once more because string_at returns an empty string both for a missing
    // message and for an empty one. Only a missing one is replaced by "error".
    items.push_back(SseItem::error(error->is_object() && error->contains("message") && error->at("message").is_string()
                                       ? message
                                       : "error"));
    return items;
  }
  bool alive_given = false;
  if (value->contains("prompt_progress")) {
    items.push_back(SseItem::alive());
    alive_given = true;
  }
  auto choices = value->find("choices");
  if (choices != value->end() && choices->is_array() && !choices->empty() && choices->front().is_object())
    read_choice(choices->front(), items, alive_given);
  if (const vx::json* usage = object_at(*value, "usage"))
    items.push_back(SseItem::usage(count_at(*usage, "prompt_tokens"), count_at(*usage, "completion_tokens")));
  if (const vx::json* timings = object_at(*value, "timings"))
    items.push_back(SseItem::timings(positive_count(*timings, "cache_n"), positive_count(*timings, "prompt_n"),
                                     positive_count(*timings, "predicted_n")));
  return items;
}

// Error events inside a stream name only a type, so it is mapped to the matching HTTP status:
// "overloaded_error" gives 529. Types not in the table, an empty one included, give 500.
std::uint16_t anthropic_error_status(std::string_view type) {
  static const std::pair<std::string_view, std::uint16_t> table[] = {
      {"invalid_request_error", 400}, {"authentication_error", 401}, {"permission_error", 403},
      {"not_found_error", 404},       {"request_too_large", 413},    {"rate_limit_error", 429},
      {"overloaded_error", 529}};
  for (const auto& [name, status] : table)
    if (name == type) return status;
  return 500;
}

// Translates typed Anthropic events into the same items that parse_sse_line yields, so both
// interfaces can be handled alike afterwards. Event types not named here give no items.
std::vector<SseItem> parse_sse_line_anthropic(std::string_view line) {
  std::vector<SseItem> items;
  auto payload = data_payload(line);
  if (!payload) return items;
  auto value = parse_quietly(*payload);
  if (!value || !value->is_object()) return items;
  std::string type = string_at(*value, "type");
  if (type == "ping" || type == "content_block_stop") {
    items.push_back(SseItem::alive());
  } else if (type == "error") {
    const vx::json* error = object_at(*value, "error");
    std::string message = error && error->contains("message") && error->at("message").is_string()
                              ? error->at("message").get<std::string>()
                              : "error";
    items.push_back(SseItem::api_error(message, anthropic_error_status(error ? string_at(*error, "type") : "")));
  } else if (type == "message_start") {
    items.push_back(SseItem::alive());
    const vx::json* message = object_at(*value, "message");
    const vx::json* usage = message ? object_at(*message, "usage") : nullptr;
    if (usage) {
      std::uint64_t read = count_at(*usage, "cache_read_input_tokens");
      // Cached tokens are counted apart from input_tokens here, so the prompt size is the sum of
      // three counts: 10 input, 200 read and 30 written give 240. The answer count is not known
      // yet and goes out as 0.
      items.push_back(SseItem::usage(count_at(*usage, "input_tokens") + read +
                                         count_at(*usage, "cache_creation_input_tokens"),
                                     0));
      if (read != 0) items.push_back(SseItem::timings(read, 0, 0));
    }
  } else if (type == "message_delta") {
    const vx::json* delta = object_at(*value, "delta");
    // Translates the stop reason into the words of the other interface: "max_tokens" becomes
    // "length", and every other reason, a tool call included, becomes "stop".
    if (delta && delta->contains("stop_reason") && delta->at("stop_reason").is_string())
      items.push_back(SseItem::finish(delta->at("stop_reason").get<std::string>() == "max_tokens" ? "length" : "stop"));
    if (value->contains("usage")) {
      const vx::json& usage = value->at("usage");
      // Counts absent from this event come out as 0, also when usage itself is null.
      items.push_back(SseItem::usage(count_at(usage, "input_tokens"), count_at(usage, "output_tokens")));
    }
  } else if (type == "message_stop") {
    items.push_back(SseItem::done());
  } else if (type == "content_block_start") {
    // The start of a tool block carries id and name, but its arguments follow in later deltas with
    // the same index, so this piece has none. Indexes count all blocks, so the first tool may have
    // index 1 after a text block.
    const vx::json* block = object_at(*value, "content_block");
    if (block && string_at(*block, "type") == "tool_use")
      items.push_back(SseItem::token(
          native_piece(count_at(*value, "index"), string_at(*block, "id"), string_at(*block, "name"), "")));
    else
      items.push_back(SseItem::alive());
  } else if (type == "content_block_delta") {
    const vx::json* delta = object_at(*value, "delta");
    // Without a delta the kind stays empty and the event ends as alive, so the branch for partial
    // JSON reads delta only when there is one.
    std::string kind = delta ? string_at(*delta, "type") : "";
    std::string text = delta ? string_at(*delta, "text") : "";
    if (kind == "text_delta" && !text.empty())
      items.push_back(SseItem::token(std::move(text)));
    else if (kind == "input_json_delta")
      items.push_back(SseItem::token(native_piece(count_at(*value, "index"), "", "", string_at(*delta, "partial_json"))));
    else
      items.push_back(SseItem::alive());
  }
  return items;
}

// Returns the part from the first "{" to its matching "}" as a view into the given text, so the
// text must outlive it. Braces inside strings do not count: Sure: {"a":"}"} ok gives {"a":"}"}. An
// object that never closes gives nothing, and later braces are not tried as a new start.
std::optional<std::string_view> first_json_object(std::string_view text) {
  std::size_t start = text.find('{');
  if (start == std::string_view::npos) return std::nullopt;
  int depth = 0;
  bool in_string = false, escaped = false;
  for (std::size_t i = start; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      // The character after a backslash is passed over, so an escaped quote does not end the
      // string and a double backslash does not escape the quote behind it.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '{') ++depth;
    else if (c == '}' && --depth == 0) return text.substr(start, i - start + 1);
  }
  return std::nullopt;
}

// Tries the whole text first, after removing white space and a code fence, and only then looks for
// an object among other words. If both fail, the error is the one from parsing the whole text.
JsonAnswer parse_json_answer(std::string_view text) {
  text = trim(text);
  bool fenced = false;
  // The longer mark is tested first; otherwise the word json would stay in front of the value and
  // spoil the parse.
  if (text.substr(0, 7) == "```json") {
    text.remove_prefix(7);
    fenced = true;
  } else if (text.substr(0, 3) == "```") {
    text.remove_prefix(3);
    fenced = true;
  }
  if (fenced) {
    text = trim(text);
    while (text.size() >= 3 && text.substr(text.size() - 3) == "```") text.remove_suffix(3);
    text = trim(text);
  }
  try {
    return {vx::json::parse(text), {}};
  } catch (const vx::json::exception& error) {
    if (auto object = first_json_object(text))
      if (auto value = parse_quietly(*object)) return {std::move(*value), {}};
    return {std::nullopt, error.what()};
  }
}

// Numbers with a fraction part are stored as floating point, so 1.0 passes as number but not as
// integer. Type names not listed accept any value.
bool kind_ok(std::string_view type, const vx::json& value) {
  if (type == "null") return value.is_null();
  if (type == "boolean") return value.is_boolean();
  if (type == "number") return value.is_number();
  if (type == "integer") return value.is_number_integer();
  if (type == "string") return value.is_string();
  if (type == "array") return value.is_array();
  if (type == "object") return value.is_object();
  return true;
}

namespace {

// JSON equality by hand: 1 and 1.0 differ (nlohmann's own comparison calls them equal).
bool same_json(const vx::json& a, const vx::json& b) {
  if (a.is_number() && b.is_number()) {
    if (a.is_number_float() != b.is_number_float()) return false;
    if (a.is_number_float()) return a.get<double>() == b.get<double>();
    if (a.is_number_unsigned() && b.is_number_unsigned()) return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    // The parser stores 5 as unsigned, while code that sets a signed integer stores it as signed.
    // The sign is therefore settled first, and two non-negative numbers can then be compared as
    // unsigned whatever their storage.
    bool a_negative = a.is_number_integer() && !a.is_number_unsigned() && a.get<std::int64_t>() < 0;
    bool b_negative = b.is_number_integer() && !b.is_number_unsigned() && b.get<std::int64_t>() < 0;
    if (a_negative || b_negative) return a_negative && b_negative && a.get<std::int64_t>() == b.get<std::int64_t>();
    return a.get<std::uint64_t>() == b.get<std::uint64_t>();
  }
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same_json(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    // With equal sizes, finding each key of one object in the other proves that both have the same
    // keys.
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !same_json(*it, *other)) return false;
    }
    return true;
  }
  return a == b;
}

std::string label_of(const std::string& path) { return path.empty() ? "The answer" : path; }

}  // namespace

// Returns the first misfit as a sentence, or nothing if the value fits. It checks type, then enum,
// then object members, then array items; other schema keywords are ignored, and a schema that is
// no object accepts everything.
std::optional<std::string> walk(const vx::json& schema, const vx::json& value, const std::string& path) {
  if (!schema.is_object()) return std::nullopt;
  if (auto type = schema.find("type"); type != schema.end()) {
    bool fits = true;
    if (type->is_string()) {
      // A list of types fits when at least one does, so ["string","null"] takes a text or null. A
      // type that is neither string nor list sets no limit.
      fits = kind_ok(type->get<std::string>(), value);
    } else if (type->is_array()) {
      fits = std::any_of(type->begin(), type->end(),
                         [&](const vx::json& t) { return t.is_string() && kind_ok(t.get<std::string>(), value); });
    }
    if (!fits) return label_of(path) + " has the wrong kind of value";
  }
  if (auto allowed = schema.find("enum"); allowed != schema.end() && allowed->is_array()) {
    if (std::none_of(allowed->begin(), allowed->end(), [&](const vx::json& a) { return same_json(a, value); }))
      return label_of(path) + " is not one of the allowed values";
  }
  // Keys the schema does not name are allowed. A named member that is absent is passed over in the
  // walk, as only the required list can demand it.
  auto properties = schema.find("properties");
  if (properties != schema.end() && properties->is_object() && value.is_object()) {
    if (auto required = schema.find("required"); required != schema.end() && required->is_array())
      for (const auto& key : *required)
        if (key.is_string() && !value.contains(key.get<std::string>()))
          return "The key \"" + key.get<std::string>() + "\" is missing";
    // vx::json keeps object keys in ascending byte order, which is the order of the walk.
    for (auto it = properties->begin(); it != properties->end(); ++it)
      if (auto member = value.find(it.key()); member != value.end())
        if (auto misfit = walk(*it, *member, it.key())) return misfit;
  }
  if (value.is_array()) {
    // One schema applies to all elements, and the position is added to the label: a bad second
    // element under "tags" is reported as tags[1].
    if (auto items = schema.find("items"); items != schema.end())
      for (std::size_t i = 0; i < value.size(); ++i)
        if (auto misfit = walk(*items, value[i], path + "[" + std::to_string(i) + "]")) return misfit;
  }
  return std::nullopt;
}

// Starts with an empty path, which label_of turns into "The answer" when the outermost value
// itself does not fit.
std::optional<std::string> check_schema(const vx::json& schema, const vx::json& answer) {
  return walk(schema, answer, "");
}

}  // namespace assistant_engine
