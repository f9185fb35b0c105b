// Messages, generation settings and the request bodies of the three wire interfaces.
#include <cmath>
#include <limits>

#include "assistant/engine/assistant_engine.hpp"
#include "common/json_read.hpp"
#include "common/utf8.hpp"

namespace assistant_engine {
namespace {

// First turn put in front of a list that would otherwise start with an assistant turn or hold no
// turn at all. Its counterpart kCarryOn closes a list that ends with an assistant turn.
constexpr const char* kHello = "Hello.";
constexpr const char* kCarryOn = "Please carry on from where you stopped.";
// Takes the place of response_format in the Anthropic body, where the schema travels as part of
// the system text.
constexpr const char* kSchemaLine =
    "Reply with only one JSON object that fits this JSON schema. Write nothing before it or after it, and no code "
    "fence.";

bool blank(std::string_view text) { return utf8::trim_white_space(text).empty(); }

// Accepts 0 to 4294967295 only. Input such as -1, 2.0, "5" or 4294967296 throws an error that
// names the key.
std::uint32_t whole_u32(const vx::json& value, const char* key) {
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
    return std::uint32_t(value.get<std::uint64_t>());
  // A non-negative number set from a signed C++ integer is stored as signed, so it fails the test
  // above and is read here. An unsigned number refused above for its size fails here as well.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0 &&
      value.get<std::int64_t>() <= std::int64_t(std::numeric_limits<std::uint32_t>::max()))
    return std::uint32_t(value.get<std::int64_t>());
  throw json_read::Error(json_read::invalid_value(value, "u32") + " at `" + key + "`");
}

// Takes integers as well as fractions. The range is not checked at this point, because
// temperature_of and clamped limit the value when a body is built.
float any_number(const vx::json& value, const char* key) {
  if (!value.is_number()) throw json_read::Error(json_read::invalid_type(value, "f32") + " at `" + key + "`");
  return float(value.get<double>());
}

bool strict_flag(const vx::json& value, const char* key) {
  if (!value.is_boolean()) throw json_read::Error(json_read::invalid_type(value, "a boolean") + " at `" + key + "`");
  return value.get<bool>();
}

float temperature_of(const ChatParams& params) {
  float fallback = params.schema ? 0.0f : 0.7f;
  if (!params.temperature || !std::isfinite(*params.temperature)) return fallback;
  return std::clamp(*params.temperature, 0.0f, 1.5f);
}

// Clamped when given and finite; nothing otherwise.
std::optional<float> clamped(const std::optional<float>& value, float low, float high) {
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return std::clamp(*value, low, high);
}

bool has_tools(const ChatParams& params) { return params.tools && !params.tools->empty(); }

// Gives null rather than throwing when the value is no object or lacks the key, so callers can
// copy fields out of tools and wire messages without checking their shape first.
vx::json member_or_null(const vx::json& object, const char* key) {
  if (object.is_object() && object.contains(key)) return object.at(key);
  return nullptr;
}

// Folds every role but assistant into user. System messages must be taken out before this call, or
// they would turn into user turns.
std::string anthropic_role(const std::string& role) { return role == "assistant" ? "assistant" : "user"; }

// The JSON library turns a brace list made only of pairs led by a string into an object, so this
// is one block object and still has to be put into an array.
vx::json text_block(const std::string& text) { return {{"type", "text"}, {"text", text}}; }

bool any_wire(const std::vector<ChatMessage>& messages) {
  for (const auto& message : messages)
    if (message.wire) return true;
  return false;
}

// The separator is added only once there is text before it, so no parts give an empty string,
// which anthropic_body relies on to leave out the system field.
std::string join_system(const std::vector<std::string>& parts) {
  std::string system;
  for (const auto& part : parts) {
    if (!system.empty()) system += "\n\n";
    system += part;
  }
  return system;
}

// Builds plain string turns that alternate between user and assistant, begin with user and end
// with user. System texts are collected apart and blank messages are dropped. A list holding only
// an assistant "x" becomes user "Hello.", assistant "x", user "Please carry on from where you
// stopped."
AnthropicMessages text_mode(const std::vector<ChatMessage>& messages) {
  std::vector<std::string> system;
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& message : messages) {
    if (blank(message.content)) continue;
    if (message.role == "system") {
      system.push_back(message.content);
      continue;
    }
    std::string role = anthropic_role(message.role);
    // Neighbours of the same role are joined to keep the alternation: user "a" followed by user
    // "b" becomes one user turn "a\n\nb". Dropped and system messages in between do not stop the
    // joining.
    if (!entries.empty() && entries.back().first == role)
      entries.back().second += "\n\n" + message.content;
    else
      entries.emplace_back(role, message.content);
  }
  // This must run before the check of the last entry, since it guarantees that the list is not
  // empty when back() is read.
  if (entries.empty() || entries.front().first != "user") entries.insert(entries.begin(), {"user", kHello});
  if (entries.back().first != "user") entries.emplace_back("user", kCarryOn);
  vx::json list = vx::json::array();
  for (auto& [role, text] : entries) list.push_back({{"role", role}, {"content", text}});
  return {join_system(system), std::move(list)};
}

// Follows the same turn rules as text_mode, but each turn holds an array of content blocks, so
// structured content in wire messages survives. Messages without a wire form become a single text
// block.
AnthropicMessages block_mode(const std::vector<ChatMessage>& messages) {
  std::vector<std::string> system;
  std::vector<std::pair<std::string, vx::json>> entries;
  for (const auto& message : messages) {
    if (message.role == "system") {
      if (!blank(message.content)) system.push_back(message.content);
      continue;
    }
    std::string role;
    vx::json blocks = vx::json::array();
    if (!message.wire) {
      if (blank(message.content)) continue;
      role = anthropic_role(message.role);
      blocks.push_back(text_block(message.content));
    } else {
      const vx::json& wire = *message.wire;
      vx::json wire_role = member_or_null(wire, "role");
      // For a wire message the role comes from the wire object itself, and a missing or non-string
      // role counts as user.
      role = wire_role.is_string() && wire_role.get<std::string>() == "assistant" ? "assistant" : "user";
      // A non-blank string is wrapped in a text block and a non-empty array is taken over as it
      // stands. Anything else, null included, drops the message, so no turn with an empty block
      // list arises here.
      vx::json content = member_or_null(wire, "content");
      if (content.is_string() && !blank(content.get<std::string>()))
        blocks.push_back(text_block(content.get<std::string>()));
      else if (content.is_array() && !content.empty())
        blocks = content;
      else
        continue;
    }
    if (!entries.empty() && entries.back().first == role) {
      // Blocks of a following message with the same role are appended one by one, which keeps them
      // in order and the list of turns alternating.
      for (auto& block : blocks) entries.back().second.push_back(std::move(block));
    } else {
      entries.emplace_back(role, std::move(blocks));
    }
  }
  if (entries.empty() || entries.front().first != "user")
    entries.insert(entries.begin(), {"user", vx::json::array({text_block(kHello)})});
  if (entries.back().first != "user") entries.emplace_back("user", vx::json::array({text_block(kCarryOn)}));
  vx::json list = vx::json::array();
  for (auto& [role, blocks] : entries) list.push_back({{"role", role}, {"content", std::move(blocks)}});
  return {join_system(system), std::move(list)};
}

// Extra tokens that anthropic_body adds to the answer limit when the model name contains one of
// the markers. With a limit of 1000 such a model is sent 7000, any other 1000.
std::uint32_t thinking_allowance(const std::string& model) {
  for (const char* marker : {"-5-5", "-opus-5", "-sonnet-5"})
    if (model.find(marker) != std::string::npos) return 6000;
  return 0;
}

}  // namespace

std::string busy_json(BusyLevel level) {
  switch (level) {
    case BusyLevel::Fine: return "fine";
    case BusyLevel::Warn: return "warn";
    case BusyLevel::Strong: return "strong";
    case BusyLevel::Unknown: break;
  }
  return "unknown";
}

// Writing to name[0] needs a non-empty name, which every path through busy_json provides. The cast
// matters because std::toupper is undefined for negative char values.
std::string busy_name(BusyLevel level) {
  std::string name = busy_json(level);
  name[0] = char(std::toupper(static_cast<unsigned char>(name[0])));
  return name;
}

// Needs an object with role and content; a missing one throws an error naming the field. The
// source may be absent, and other keys are ignored, so a wire form cannot be set through this
// path.
ChatMessage message_from_json(const vx::json& value) {
  if (!value.is_object()) throw json_read::Error(json_read::invalid_type(value, "struct ChatMessage"));
  auto text_at = [&](const char* key) {
    auto found = value.find(key);
    if (found == value.end()) throw json_read::Error(std::string("missing field `") + key + "`");
    return json_read::text(*found);
  };
  ChatMessage message(text_at("role"), text_at("content"));
  if (auto source = value.find("source"); source != value.end()) message.source = json_read::opt_text(*source);
  return message;
}

// One bad element throws and rejects the whole list, so callers never get part of it.
std::vector<ChatMessage> messages_from_json(const vx::json& value) {
  if (!value.is_array()) throw json_read::Error(json_read::invalid_type(value, "a sequence"));
  std::vector<ChatMessage> messages;
  messages.reserve(value.size());
  for (const auto& element : value) messages.push_back(message_from_json(element));
  return messages;
}

// A null value gives the defaults, and keys not listed here are ignored. Tools are not read from
// this JSON.
ChatParams params_from_json(const vx::json& value) {
  ChatParams params;
  if (value.is_null()) return params;
  if (!value.is_object()) throw json_read::Error(json_read::invalid_type(value, "struct ChatParams"));
  // Treats null like an absent key, so the default stays. The pointer leads into the caller's
  // value and nothing is copied until a reader below takes it.
  auto present = [&](const char* key) -> const vx::json* {
    auto found = value.find(key);
    return found == value.end() || found->is_null() ? nullptr : &*found;
  };
  if (auto* v = present("maxTokens")) params.max_tokens = whole_u32(*v, "maxTokens");
  if (auto* v = present("temperature")) params.temperature = any_number(*v, "temperature");
  if (auto* v = present("topP")) params.top_p = any_number(*v, "topP");
  if (auto* v = present("topK")) params.top_k = whole_u32(*v, "topK");
  if (auto* v = present("minP")) params.min_p = any_number(*v, "minP");
  if (auto* v = present("presencePenalty")) params.presence_penalty = any_number(*v, "presencePenalty");
  if (auto* v = present("schema")) params.schema = *v;
  // The flags take true or false only: null is refused, not read as absent.
  for (auto [key, flag] : {std::pair{"allowFiles", &params.allow_files}, std::pair{"allowHistory", &params.allow_history},
                           std::pair{"startAnyway", &params.start_anyway}})
    if (auto found = value.find(key); found != value.end()) *flag = strict_flag(*found, key);
  return params;
}

// A stored wire form goes out unchanged and takes the place of role and content, which are used
// only when there is none.
vx::json wire_messages(const std::vector<ChatMessage>& messages) {
  vx::json list = vx::json::array();
  for (const auto& message : messages)
    list.push_back(message.wire ? *message.wire : vx::json{{"role", message.role}, {"content", message.content}});
  return list;
}

vx::json response_format(const vx::json& schema) {
  return {{"type", "json_schema"}, {"json_schema", {{"name", "answer"}, {"schema", schema}, {"strict", true}}}};
}

// Optional sampling fields are written only when they were given and, for fractions, finite;
// otherwise the key is left out and the server's own default applies.
vx::json local_body(const std::vector<ChatMessage>& messages, const ChatParams& params, std::uint32_t max_tokens) {
  vx::json body = {{"messages", wire_messages(messages)},
                   {"stream", true},
                   {"stream_options", {{"include_usage", true}}},
                   {"return_progress", true},
                   {"id_slot", 0},
                   {"cache_prompt", true},
                   {"max_tokens", max_tokens},
                   {"temperature", temperature_of(params)}};
  if (auto top_p = clamped(params.top_p, 0, 1)) body["top_p"] = *top_p;
  // Only the upper end needs a limit because the type is unsigned: 500 is sent as 200, and 0 stays
  // 0.
  if (params.top_k) body["top_k"] = std::min<std::uint32_t>(*params.top_k, 200);
  if (auto min_p = clamped(params.min_p, 0, 1)) body["min_p"] = *min_p;
  if (auto presence = clamped(params.presence_penalty, 0, 2)) body["presence_penalty"] = *presence;
  if (params.schema) body["response_format"] = response_format(*params.schema);
  return body;
}

// Of the sampling settings only the temperature is sent here. The token limit is widened to 64
// bits before 1024 is added, so even 4294967295 does not wrap around.
vx::json cloud_body(const std::string& model, const std::vector<ChatMessage>& messages, const ChatParams& params,
                    std::uint32_t max_tokens) {
  vx::json body = {{"model", model},
                   {"messages", wire_messages(messages)},
                   {"stream", true},
                   {"stream_options", {{"include_usage", true}}},
                   {"max_completion_tokens", std::uint64_t(max_tokens) + 1024},
                   {"temperature", temperature_of(params)}};
  if (params.schema) body["response_format"] = response_format(*params.schema);
  if (has_tools(params)) {
    vx::json tools = vx::json::array();
    // Each tool gets all three keys, with null for a member it lacks.
    for (const auto& tool : *params.tools)
      tools.push_back({{"type", "function"},
                       {"function",
                        {{"name", member_or_null(tool, "name")},
                         {"description", member_or_null(tool, "description")},
                         {"parameters", member_or_null(tool, "parameters")}}}});
    body["tools"] = std::move(tools);
    body["tool_choice"] = "auto";
  }
  return body;
}

// A single wire message switches the whole list to block mode, since text_mode reads only the
// content strings and would lose the wire content.
AnthropicMessages anthropic_messages(const std::vector<ChatMessage>& messages) {
  return any_wire(messages) ? block_mode(messages) : text_mode(messages);
}

vx::json anthropic_body(const std::string& model, const std::vector<ChatMessage>& messages,
                        const ChatParams& params, std::uint32_t max_tokens) {
  auto [system, list] = anthropic_messages(messages);
  // The schema has to be added before the test for an empty system text below, so that a request
  // without system messages still carries it.
  if (params.schema) system += std::string("\n\n") + kSchemaLine + "\nSchema: " + params.schema->dump();
  vx::json body = {{"model", model},
                   {"max_tokens", std::uint32_t(max_tokens + thinking_allowance(model))},
                   {"stream", true},
                   {"messages", std::move(list)}};
  if (!system.empty()) body["system"] = system;
  // Only models whose name starts with this prefix are sent a temperature. The shared ceiling of
  // 1.5 is lowered to 1.0 for them.
  if (model.rfind("claude-haiku-4", 0) == 0) body["temperature"] = std::min(1.0f, temperature_of(params));
  if (has_tools(params)) {
    vx::json tools = vx::json::array();
    for (const auto& tool : *params.tools)
      tools.push_back({{"name", member_or_null(tool, "name")},
                       {"description", member_or_null(tool, "description")},
                       {"input_schema", member_or_null(tool, "parameters")}});
    body["tools"] = std::move(tools);
  }
  return body;
}

// Works on a copy, so the caller's list stays as it was. The prefill extends a closing assistant
// message or becomes a new one, which leaves the list ending with the words the answer should
// continue.
std::vector<ChatMessage> with_prefill(const std::vector<ChatMessage>& messages, const std::string& prefill) {
  std::vector<ChatMessage> copy = messages;
  if (prefill.empty()) return copy;
  if (!copy.empty() && copy.back().role == "assistant")
    copy.back().content += prefill;
  else
    copy.emplace_back("assistant", prefill);
  return copy;
}

// Puts the whole request into one string: request line, headers, blank line, body. Method, path
// and key are inserted as given, without escaping.
std::string request_bytes(const Endpoint& endpoint, const std::string& method, const std::string& path,
                          const std::optional<vx::json>& body) {
  // Bytes that are not valid UTF-8 are replaced in the output, where the default handler would
  // throw. The body must be written out before the headers, because Content-Length counts the
  // bytes of this finished text.
  std::string text = body ? body->dump(-1, ' ', false, vx::json::error_handler_t::replace) : std::string();
  std::string bytes = method + " " + path + " HTTP/1.1\r\n";
  bytes += "Host: 127.0.0.1:" + std::to_string(endpoint.port) + "\r\n";
  if (endpoint.key) bytes += "Authorization: Bearer " + *endpoint.key + "\r\n";
  if (body) bytes += "Content-Type: application/json\r\nAccept: text/event-stream\r\n";
  bytes += "Content-Length: " + std::to_string(text.size()) + "\r\n";
  bytes += "Connection: close\r\n\r\n";
  bytes += text;
  return bytes;
}

// Packs a tool call fragment into a text token, so it can travel the same way as answer text. The
// layout is \x1e index \x1f id \x1f name \x1f arguments, and split_native takes it apart again.
std::string native_piece(std::uint64_t index, std::string_view id, std::string_view name,
                         std::string_view arguments) {
  std::string piece = "\x1e" + std::to_string(index) + "\x1f";
  piece.append(id).append("\x1f").append(name).append("\x1f").append(arguments);
  return piece;
}

// Undoes native_piece on the joined tokens. Text before the first \x1e is the answer, and each
// \x1e opens a piece that runs to the next one or to the end. Pieces with the same index build one
// call: id "c1" and name "f", then arguments "{\"a\":" and "1}", give one call with {"a":1}.
NativeSplit split_native(std::string_view text) {
  NativeSplit split;
  std::size_t first = text.find('\x1e');
  split.text = std::string(text.substr(0, first));
  std::vector<std::uint64_t> indexes;
  while (first != std::string_view::npos) {
    std::size_t next = text.find('\x1e', first + 1);
    std::string_view part = text.substr(first + 1, next == std::string_view::npos ? next : next - first - 1);
    first = next;
    std::string_view fields[4];
    // Three cuts give four fields, and the last takes all that remains, so a further \x1f stays in
    // the arguments. A piece with too few separators leaves the later fields empty.
    for (int i = 0; i < 3; ++i) {
      std::size_t cut = part.find('\x1f');
      fields[i] = part.substr(0, cut);
      if (cut == std::string_view::npos) {
        part = {};
        break;
      }
      part.remove_prefix(cut + 1);
      if (i == 2) fields[3] = part;
    }
    std::string_view digits = fields[0];
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::uint64_t index = 0;
    bool readable = !digits.empty();
    for (char c : digits) {
      // The bound is tested before multiplying and leaves room for any digit, so the index cannot
      // wrap around.
      if (c < '0' || c > '9' || index > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) {
        readable = false;
        break;
      }
      index = index * 10 + std::uint64_t(c - '0');
    }
    if (!readable) index = 0;
    // Calls are kept in the order in which their index first appears, not sorted by number.
    // Position i in indexes belongs to position i in split.calls, so both must grow together.
    std::size_t at = std::find(indexes.begin(), indexes.end(), index) - indexes.begin();
    if (at == indexes.size()) {
      indexes.push_back(index);
      split.calls.emplace_back();
    }
    NativeCall& call = split.calls[at];
    // The first non-empty id and name win, while arguments are appended from each piece in order
    // of arrival.
    if (call.id.empty()) call.id = std::string(fields[1]);
    if (call.name.empty()) call.name = std::string(fields[2]);
    call.arguments.append(fields[3]);
  }
  return split;
}

}  // namespace assistant_engine
