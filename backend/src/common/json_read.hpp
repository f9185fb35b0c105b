#pragma once
// Reading records from JSON with the failure texts the front end and the stores already know: "invalid type: null,
// expected a string", "invalid value: integer `…`, expected i64", "missing field `kind`", "invalid length 9,
// expected fewer elements in array". A record reader throws json_read::Error on the first bad key; the command
// table's record checks and the stores' own readers both answer its text.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace json_read {

struct Error : std::runtime_error {
  explicit Error(const std::string& text) : std::runtime_error(text) {}
  // For a key given twice: the keys from the outermost object down to the one given twice, so that a caller can
  // name the argument it sits under. Empty for every other fault.
  std::vector<std::string> duplicate_path;
};

// A value as the failure texts quote it: at most its first 200 characters, then "…" when it was longer, so that a
// huge value is never echoed whole; control characters show as U+FFFD, so that a NUL cannot cut the sentence.
inline constexpr std::size_t kQuotedCharacters = 200;
std::string quoted_part(std::string_view text);

// How deep arrays and objects may nest in a text that is read: far beyond any record of the house, and shallow
// enough that copying, comparing or freeing a value (all recursive) never exhausts a thread's stack.
inline constexpr std::size_t kMaxDepth = 512;

// JSON text read strictly: one value, then only white space, no key given twice in one object (a parsed value
// keeps only the later one, so the refusal happens while parsing): "duplicate field `title`", and no nesting
// deeper than kMaxDepth. Every text that a store reads back goes through this one parse; its mismatch is an Error.
vx::json parse_strict(std::string_view text);

// A message or a body from a page, read once by a shell. The parse itself never recurses, so any text is safe to
// give it; the value is left out below kMaxDepth (the shell then refuses the call), and a key given twice keeps
// its later value while the first one met is named, for the command to refuse in its own form.
struct Message {
  vx::json value;         // null when the text is not JSON
  bool is_json = false;   // one JSON value, then only white space
  bool too_deep = false;  // some part nests deeper than kMaxDepth and was left out
  std::vector<std::string> duplicate_path;  // as in Error, for the first key given twice
  std::string duplicate_text;               // "duplicate field `x`"
};
Message read_message(std::string_view text);

// What was found, as the failure texts name it: null, boolean `true`, integer `5`, string "x", sequence, map …
std::string describe(const vx::json& value);
std::string invalid_type(const vx::json& value, std::string_view expected);
std::string invalid_value(const vx::json& value, std::string_view expected);

// Plain values: a null is of the wrong type like any other.
std::string text(const vx::json& value);
std::int64_t integer(const vx::json& value);  // whole numbers within the signed 64-bit range; never a fraction
bool boolean(const vx::json& value);
double real(const vx::json& value);  // any number

// A word argument: exactly one of `words` (case-sensitive), or an object whose one key is such a word with a null
// value. Answers the word's place in `words`; otherwise "unknown variant `x`, expected one of `a`, `b`".
std::size_t word(const vx::json& value, std::initializer_list<std::string_view> words);

// Optional values: null gives none.
std::optional<std::string> opt_text(const vx::json& value);
std::optional<std::int64_t> opt_integer(const vx::json& value);
std::optional<bool> opt_boolean(const vx::json& value);

// The fields of a record given as an object (by key) or as an array (by position). Absent keys and positions
// past the array's end give nullptr from `find`.
class Fields {
 public:
  // Refuses anything but an object or an array, and an array longer than `count` values.
  Fields(const vx::json& value, std::string_view record_name, std::size_t count);
  const vx::json* find(std::size_t position, const char* key) const;
  // The field, or "missing field `key`".
  const vx::json& require(std::size_t position, const char* key) const;

 private:
  const vx::json& value_;
};

// A record given as an object, read by key: a missing required key is "missing field `key`", a value of the wrong
// type (null included, unless optional) is the plain readers' mismatch. Unknown keys are passed over.
class Object {
 public:
  // Refuses anything but an object, naming what was expected ("struct Plan").
  Object(const vx::json& value, std::string_view expected);
  const vx::json* find(const char* key) const;
  const vx::json& require(const char* key) const;

  std::string text(const char* key) const { return json_read::text(require(key)); }
  std::int64_t integer(const char* key) const { return json_read::integer(require(key)); }
  bool boolean(const char* key) const { return json_read::boolean(require(key)); }
  // An absent key, like null, gives none.
  std::optional<std::string> opt_text(const char* key) const { return optional(key, json_read::text); }
  std::optional<std::int64_t> opt_integer(const char* key) const { return optional(key, json_read::integer); }
  std::optional<bool> opt_boolean(const char* key) const { return optional(key, json_read::boolean); }
  std::optional<double> opt_real(const char* key) const { return optional(key, json_read::real); }
  std::string text_or(const char* key, std::string_view otherwise) const {
    const vx::json* found = find(key);
    return found ? json_read::text(*found) : std::string(otherwise);
  }
  bool boolean_or(const char* key, bool otherwise) const {
    const vx::json* found = find(key);
    return found ? json_read::boolean(*found) : otherwise;
  }
  template <typename Read>
  auto optional(const char* key, Read&& read) const -> std::optional<decltype(read(vx::json()))> {
    const vx::json* found = find(key);
    if (!found || found->is_null()) return std::nullopt;
    return read(*found);
  }
  // A list read element by element; an absent key gives an empty one, and so does null when `null_is_empty`.
  template <typename Read>
  auto list(const char* key, Read&& read, bool null_is_empty = false) const {
    std::vector<decltype(read(vx::json()))> out;
    const vx::json* found = find(key);
    if (!found || (null_is_empty && found->is_null())) return out;
    if (!found->is_array()) throw Error(invalid_type(*found, "a sequence"));
    for (const vx::json& item : *found) out.push_back(read(item));
    return out;
  }

 private:
  const vx::json& value_;
};

// Runs a reader and turns its Error into the text, for record checks that answer nothing or the mismatch.
template <typename Reader>
std::optional<std::string> problem_of(Reader&& reader) {
  try {
    reader();
    return std::nullopt;
  } catch (const Error& error) {
    return std::string(error.what());
  }
}

}  // namespace json_read
