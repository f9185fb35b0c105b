// The JSON forms of the prompt records. Each record has one table of fields (key, how its value reads, what a
// missing key gives); the same table reads the object form by key and the array form by position, from a
// parsed value or from text.
#include <functional>
#include <limits>

#include "common/failure.hpp"
#include "common/json_read.hpp"
#include "common/text_fields.hpp"
#include "library/prompts.hpp"

namespace prompts {
namespace {

// Failed reads in these readers surface as vx::Failure, whose message is the whole detail text.
// That single type is what lets mismatch() below turn a failed read into a returned sentence.
[[noreturn]] void refuse(const std::string& detail) { throw vx::Failure(detail); }

// Supplies the middle of "invalid type: a map, expected a sequence". Signed and unsigned integers
// both land in the default case, so a message never tells them apart.
const char* type_name(const vx::json& v) {
  switch (v.type()) {
    case vx::json::value_t::null: return "null";
    case vx::json::value_t::boolean: return "a boolean";
    case vx::json::value_t::string: return "a string";
    case vx::json::value_t::array: return "a sequence";
    case vx::json::value_t::object: return "a map";
    case vx::json::value_t::number_float: return "a floating point number";
    default: return "an integer";
  }
}

[[noreturn]] void wrong_type(const vx::json& v, const std::string& expected) {
  refuse(std::string("invalid type: ") + type_name(v) + ", expected " + expected);
}

// ---- Value readers ----

std::string text(const vx::json& v) {
  if (!v.is_string()) wrong_type(v, "a string");
  return v.get<std::string>();
}

// Accepts whole numbers only: 3.0 is stored as a float and ends in wrong_type.
std::int64_t int64(const vx::json& v) {
  // The unsigned test has to come first, because is_number_integer() is also true for unsigned
  // values. Without it 9223372036854775808, one above the int64 maximum, would skip the range
  // check and turn into a negative number.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
      refuse("invalid value: integer `" + std::to_string(u) + "`, expected i64");
    return std::int64_t(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  wrong_type(v, "i64");
}

// Accepts 0 to 4294967295. A value of 4294967296 fails the range check instead of being cut to 0,
// and -1 is stored as signed, so it passes the first branch by and is refused by the second with
// its value in the message.
std::uint32_t uint32(const vx::json& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > std::numeric_limits<std::uint32_t>::max())
      refuse("invalid value: integer `" + std::to_string(u) + "`, expected u32");
    return std::uint32_t(u);
  }
  if (v.is_number_integer()) refuse("invalid value: integer `" + std::to_string(v.get<std::int64_t>()) +
                                    "`, expected u32");
  wrong_type(v, "u32");
}

bool boolean(const vx::json& v) {
  if (!v.is_boolean()) wrong_type(v, "a boolean");
  return v.get<bool>();
}

// Reads an array element by element, in order and with duplicates kept. The first element that
// read refuses throws out of the loop, so a caller gets the full list or none of it; an empty
// array gives an empty list.
template <typename T, typename Read>
std::vector<T> list(const vx::json& v, Read read) {
  if (!v.is_array()) wrong_type(v, "a sequence");
  std::vector<T> out;
  out.reserve(v.size());
  for (const auto& element : v) out.push_back(read(element));
  return out;
}

std::vector<std::string> texts(const vx::json& v) { return list<std::string>(v, text); }

// ---- Record tables ----

template <typename R>
struct Field {
  // Compared whole and case-sensitively with the object's keys, and quoted in the message about a
  // missing field.
  const char* key;
  // Assigns one member of the record and throws when the value has the wrong type. It runs only
  // for a value that is present, so a default set by the record survives when the key is absent.
  std::function<void(const vx::json&, R&)> read;
  bool required = false;  // a missing key fails the read; otherwise the record's default stays
};

// Reads either form into a default-built record. For Variable, ["x", "Name"] sets token and label
// by position and leaves the other two at their defaults. An empty array fails on the required
// token, and five elements are refused because the table has four fields.
template <typename R>
R read_record(const vx::json& v, const std::vector<Field<R>>& fields, const char* name) {
  R record{};
  // Records presence, not content. A required key holding null counts as met and is refused by its
  // own reader with a type message, not as a missing field.
  std::vector<bool> met(fields.size(), false);
  if (v.is_array()) {
    if (v.size() > fields.size())
      refuse("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
    for (size_t i = 0; i < v.size(); ++i) {
      fields[i].read(v[i], record);
      met[i] = true;
    }
  } else if (v.is_object()) {
    // Walks the keys of the value rather than the table, so a key the table does not know is
    // passed over without an error. Such a key in an object is harmless, while a surplus element
    // in the array form fails.
    for (auto it = v.begin(); it != v.end(); ++it) {
      for (size_t i = 0; i < fields.size(); ++i) {
        if (it.key() != fields[i].key) continue;
        fields[i].read(it.value(), record);
        met[i] = true;
        break;
      }
    }
  } else {
    wrong_type(v, std::string("struct ") + name);
  }
  // Runs after all values are read, so a wrong type is reported ahead of a missing field. Among
  // several missing fields, the first in table order is named.
  for (size_t i = 0; i < fields.size(); ++i)
    if (!met[i] && fields[i].required) refuse(std::string("missing field `") + fields[i].key + "`");
  return record;
}

// The macro argument serves as both the JSON key and the member name. Renaming a member in the
// record therefore renames its key, and JSON already written under the old name no longer fills
// it.
#define VX_TEXT(R, key, req) Field<R>{#key, [](const vx::json& v, R& r) { r.key = text(v); }, req}
#define VX_INT(R, key, req) Field<R>{#key, [](const vx::json& v, R& r) { r.key = int64(v); }, req}
#define VX_TEXTS(R, key, req) Field<R>{#key, [](const vx::json& v, R& r) { r.key = texts(v); }, req}
// null counts as absent
#define VX_OPT_INT(R, key) \
  Field<R>{#key, [](const vx::json& v, R& r) { r.key = v.is_null() ? std::nullopt : std::optional(int64(v)); }}

// The table is built on the first call and shared afterwards; initialisation of a local static is
// thread-safe. Its order is part of the format, because the array form is matched by position: a
// new field belongs at the end, or older arrays shift by one.
const std::vector<Field<Variable>>& variable_fields() {
  static const std::vector<Field<Variable>> fields = {
      VX_TEXT(Variable, token, true), VX_TEXT(Variable, label, false), VX_TEXT(Variable, description, false),
      VX_TEXT(Variable, example, false)};
  return fields;
}

const std::vector<Field<PromptExample>>& example_fields() {
  static const std::vector<Field<PromptExample>> fields = {
      VX_TEXT(PromptExample, image, false), VX_TEXT(PromptExample, caption, false),
      VX_TEXT(PromptExample, kind, false)};
  return fields;
}

// These two lists hand each element to the public single-record readers, so nested variables and
// examples may themselves come as objects or as arrays.
std::vector<Variable> variable_list(const vx::json& v) { return list<Variable>(v, variable_from); }
std::vector<PromptExample> example_list(const vx::json& v) { return list<PromptExample>(v, example_from); }

const std::vector<Field<Prompt>>& prompt_fields() {
  using P = Prompt;
  // The order equals the key order in to_value(const Prompt&), and the two should change together.
  // A prompt must carry every key except source_id, last_used_at and locked, which keep the
  // record's default when missing.
  static const std::vector<Field<P>> fields = {
      VX_INT(P, id, true),
      VX_TEXT(P, origin, true),
      VX_TEXT(P, title, true),
      VX_TEXT(P, summary, true),
      VX_TEXT(P, body, true),
      Field<P>{"variables", [](const vx::json& v, P& r) { r.variables = variable_list(v); }, true},
      VX_TEXT(P, overview, true),
      VX_TEXT(P, media_type, true),
      VX_TEXT(P, category, true),
      VX_TEXT(P, workflow_stage, true),
      VX_TEXT(P, industry, true),
      VX_TEXTS(P, techniques, true),
      VX_TEXTS(P, works_with, true),
      VX_TEXTS(P, tags, true),
      VX_TEXT(P, skill_level, true),
      VX_TEXT(P, estimated_time, true),
      VX_TEXT(P, access_level, true),
      VX_INT(P, sort, true),
      VX_TEXT(P, source, true),
      VX_OPT_INT(P, source_id),
      VX_TEXT(P, slug, true),
      VX_TEXT(P, source_url, true),
      VX_TEXT(P, source_modified_at, true),
      Field<P>{"favourite", [](const vx::json& v, P& r) { r.favourite = boolean(v); }, true},
      VX_INT(P, use_count, true),
      Field<P>{"last_used_at",
               [](const vx::json& v, P& r) {
                 // An explicit null clears the value instead of failing as a non-string, which
                 // lets the null written by or_null() be read back.
                 r.last_used_at = v.is_null() ? std::nullopt : std::optional(text(v));
               }},
      VX_TEXT(P, created_at, true),
      VX_TEXT(P, updated_at, true),
      VX_TEXT(P, image, true),
      VX_TEXT(P, audience, true),
      Field<P>{"examples", [](const vx::json& v, P& r) { r.examples = example_list(v); }, true},
      Field<P>{"locked", [](const vx::json& v, P& r) { r.locked = boolean(v); }},
  };
  return fields;
}

const std::vector<Field<PromptInput>>& input_fields() {
  using I = PromptInput;
  // No field is required, so an empty object gives a default PromptInput. Null is accepted for id,
  // source_id and variables only; a null title, for example, is refused as not being a string.
  static const std::vector<Field<I>> fields = {
      VX_OPT_INT(I, id),
      VX_TEXT(I, title, false),
      VX_TEXT(I, summary, false),
      VX_TEXT(I, body, false),
      Field<I>{"variables",
               [](const vx::json& v, I& r) {
                 // Null and an empty array stay distinct: null gives no list at all, while []
                 // gives a list with nothing in it.
                 r.variables = v.is_null() ? std::nullopt : std::optional(variable_list(v));
               }},
      VX_TEXT(I, overview, false),
      VX_TEXT(I, media_type, false),
      VX_TEXT(I, category, false),
      VX_TEXT(I, workflow_stage, false),
      VX_TEXT(I, industry, false),
      VX_TEXTS(I, techniques, false),
      VX_TEXTS(I, works_with, false),
      VX_TEXTS(I, tags, false),
      VX_TEXT(I, skill_level, false),
      VX_TEXT(I, estimated_time, false),
      VX_TEXT(I, access_level, false),
      VX_INT(I, sort, false),
      VX_TEXT(I, source, false),
      VX_OPT_INT(I, source_id),
      VX_TEXT(I, slug, false),
      VX_TEXT(I, source_url, false),
      VX_TEXT(I, source_modified_at, false),
      VX_TEXT(I, image, false),
      VX_TEXT(I, audience, false),
      Field<I>{"examples", [](const vx::json& v, I& r) { r.examples = example_list(v); }},
  };
  return fields;
}

const std::vector<Field<Query>>& query_fields() {
  using Q = Query;
  // All fields are optional, so a query names just the filters it needs. A negative limit or
  // offset is refused by uint32() instead of wrapping to a huge number.
  static const std::vector<Field<Q>> fields = {
      VX_TEXT(Q, scope, false),
      VX_TEXT(Q, text, false),
      VX_TEXT(Q, media_type, false),
      VX_TEXT(Q, category, false),
      VX_TEXT(Q, audience, false),
      VX_TEXT(Q, workflow_stage, false),
      VX_TEXT(Q, works_with, false),
      Field<Q>{"favourites_only", [](const vx::json& v, Q& r) { r.favourites_only = boolean(v); }},
      Field<Q>{"limit", [](const vx::json& v, Q& r) { r.limit = uint32(v); }},
      Field<Q>{"offset", [](const vx::json& v, Q& r) { r.offset = uint32(v); }},
  };
  return fields;
}

#undef VX_TEXT
#undef VX_INT
#undef VX_TEXTS
#undef VX_OPT_INT

// ---- Strict text parsing ----

}  // namespace

// Rewraps the parser's own error type as vx::Failure, so callers of the text readers handle
// malformed JSON and a wrong shape with the same catch.
vx::json parse_strict(std::string_view text) {
  try {
    return json_read::parse_strict(text);
  } catch (const json_read::Error& e) {
    refuse(e.what());
  }
}

Variable variable_from(const vx::json& value) { return read_record(value, variable_fields(), "Variable"); }
PromptExample example_from(const vx::json& value) {
  return read_record(value, example_fields(), "PromptExample");
}
// Reads a prompt as it stands, without the clean-up of control characters that input_from_value
// applies.
Prompt prompt_from(const vx::json& value) { return read_record(value, prompt_fields(), "Prompt"); }
// What a person writes into a prompt keeps no control character: its title, labels and tags are one line each,
// the texts of many lines keep their line feeds and tabs.
PromptInput input_from_value(const vx::json& value) {
  // Shape and types are settled first; the passes below then rewrite members in place through
  // pointers into this local record.
  PromptInput input = read_record(value, input_fields(), "PromptInput");
  for (std::string* text : {&input.summary, &input.body, &input.overview}) *text = text_fields::many_lines(*text);
  for (std::string* line : {&input.title, &input.media_type, &input.category, &input.workflow_stage, &input.industry,
                            &input.skill_level, &input.estimated_time, &input.access_level, &input.audience})
    *line = text_fields::one_line(*line);
  for (auto* list : {&input.techniques, &input.works_with, &input.tags})
    for (std::string& item : *list) item = text_fields::one_line(item);
  // The guard keeps an absent list absent, so cleaning does not turn "no variables given" into an
  // empty list.
  if (input.variables)
    for (Variable& v : *input.variables)
      for (std::string* line : {&v.label, &v.description, &v.example}) *line = text_fields::one_line(*line);
  for (PromptExample& e : input.examples)
    for (std::string* line : {&e.image, &e.caption, &e.kind}) *line = text_fields::one_line(*line);
  return input;
}
Query query_from(const vx::json& value) { return read_record(value, query_fields(), "Query"); }

// The text must hold a JSON array at the top. A lone variable object is refused with "invalid
// type: a map, expected a sequence".
std::vector<Variable> variables_from_text(std::string_view text) { return variable_list(parse_strict(text)); }
std::vector<PromptExample> examples_from_text(std::string_view text) {
  return example_list(parse_strict(text));
}
Prompt prompt_from_text(std::string_view text) { return prompt_from(parse_strict(text)); }
// Every entry passes through input_from_value and is cleaned like a single input. One bad entry
// fails the whole list.
std::vector<PromptInput> inputs_from_value(const vx::json& value) {
  return list<PromptInput>(value, input_from_value);
}
std::vector<PromptInput> inputs_from_text(std::string_view text) { return inputs_from_value(parse_strict(text)); }

namespace {
// Runs the real reader and throws its result away, so a check cannot drift from what reading
// accepts. No value back means the input fits; otherwise the string is the reason. Exceptions
// other than vx::Failure pass through to the caller.
template <typename Read>
std::optional<std::string> mismatch(const vx::json& value, Read read) {
  try {
    read(value);
    return std::nullopt;
  } catch (const vx::Failure& f) {
    return f.what();
  }
}
}  // namespace

std::optional<std::string> check_input(const vx::json& value) { return mismatch(value, input_from_value); }
std::optional<std::string> check_query(const vx::json& value) { return mismatch(value, query_from); }

// ---- Writers ----

vx::ordered_json to_value(const Variable& v) {
  // The ordered type keeps the keys as listed here, which is also the order of variable_fields().
  return {{"token", v.token}, {"label", v.label}, {"description", v.description}, {"example", v.example}};
}

vx::ordered_json to_value(const PromptExample& e) {
  return {{"image", e.image}, {"caption", e.caption}, {"kind", e.kind}};
}

namespace {
// Starts from an explicit array so that an empty list is written as [] and not as null, which
// list() would refuse on the way back.
template <typename T>
vx::ordered_json array_of(const std::vector<T>& list) {
  vx::ordered_json out = vx::ordered_json::array();
  for (const auto& item : list) out.push_back(to_value(item));
  return out;
}
// Keeps the key in the output with a null value when there is nothing to write, so the set of keys
// is the same for each prompt.
vx::ordered_json or_null(const auto& optional) {
  return optional ? vx::ordered_json(*optional) : vx::ordered_json(nullptr);
}
}  // namespace

// Keys are inserted in the order of prompt_fields(), and the ordered object preserves it. A field
// added there needs its line here, or a required one would make the written form unreadable.
vx::ordered_json to_value(const Prompt& p) {
  vx::ordered_json o = vx::ordered_json::object();
  o["id"] = p.id;
  o["origin"] = p.origin;
  o["title"] = p.title;
  o["summary"] = p.summary;
  o["body"] = p.body;
  o["variables"] = array_of(p.variables);
  o["overview"] = p.overview;
  o["media_type"] = p.media_type;
  o["category"] = p.category;
  o["workflow_stage"] = p.workflow_stage;
  o["industry"] = p.industry;
  o["techniques"] = p.techniques;
  o["works_with"] = p.works_with;
  o["tags"] = p.tags;
  o["skill_level"] = p.skill_level;
  o["estimated_time"] = p.estimated_time;
  o["access_level"] = p.access_level;
  o["sort"] = p.sort;
  o["source"] = p.source;
  o["source_id"] = or_null(p.source_id);
  o["slug"] = p.slug;
  o["source_url"] = p.source_url;
  o["source_modified_at"] = p.source_modified_at;
  o["favourite"] = p.favourite;
  o["use_count"] = p.use_count;
  o["last_used_at"] = or_null(p.last_used_at);
  o["created_at"] = p.created_at;
  o["updated_at"] = p.updated_at;
  o["image"] = p.image;
  o["audience"] = p.audience;
  o["examples"] = array_of(p.examples);
  o["locked"] = p.locked;
  return o;
}

// Writes compact text on one line. Bytes that are not valid UTF-8 become the replacement
// character, where the default handler would throw and lose the whole prompt.
std::string prompt_to_text(const Prompt& prompt) {
  return to_value(prompt).dump(-1, ' ', false, vx::ordered_json::error_handler_t::replace);
}

// Each row is converted from the ordered type to the plain one, since the page around it is built
// as plain vx::json.
vx::json prompts_to_value(const std::vector<Prompt>& rows) {
  vx::json out = vx::json::array();
  for (const auto& p : rows) out.push_back(vx::json(to_value(p)));
  return out;
}

// The total is passed on as the page holds it; it is not counted from the rows.
vx::json page_to_value(const Page& page) { return {{"rows", prompts_to_value(page.rows)}, {"total", page.total}}; }

namespace {
// Strings and integers go into the array as they are, records through to_value. The choice is made
// at compile time because to_value has no overload for the plain types. An empty list yields
// exactly "[]", the text upsert_details compares against to decide whether to keep stored
// examples.
template <typename T>
std::string list_text(const std::vector<T>& list) {
  try {
    vx::ordered_json out = vx::ordered_json::array();
    for (const auto& item : list) {
      if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::int64_t>) {
        out.push_back(item);
      } else {
        out.push_back(to_value(item));
      }
    }
    // Unlike prompt_to_text, this dump is strict, so one badly encoded string gives up the whole
    // list instead of being patched.
    return out.dump();
  } catch (const std::exception&) {
    return "[]";  // for example text that is not UTF-8
  }
}
}  // namespace

std::string to_json(const std::vector<std::string>& list) { return list_text(list); }
std::string to_json(const std::vector<Variable>& list) { return list_text(list); }
std::string to_json(const std::vector<PromptExample>& list) { return list_text(list); }
std::string to_json(const std::vector<std::int64_t>& list) { return list_text(list); }

// The forgiving counterpart of texts(): it never reports bad JSON but answers with an empty list.
// One element of another type discards the rest too, so ["a", 1] gives nothing rather than "a"
// alone.
std::vector<std::string> json_vec(std::string_view text) {
  vx::json v = vx::json::parse(text.begin(), text.end(), nullptr, false);
  if (v.is_discarded() || !v.is_array()) return {};
  std::vector<std::string> out;
  for (const auto& element : v) {
    if (!element.is_string()) return {};
    out.push_back(element.get<std::string>());
  }
  return out;
}

}  // namespace prompts
